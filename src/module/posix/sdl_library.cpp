// The library that the system's loader bound the module's SDL calls to.
#include "module/sdl_library.hpp"

#include <SDL.h>

#include <dlfcn.h>

namespace {

// The file that holds SDL_Init, as the loader reports it.
const char* loaded_file()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SDL_Init), &info) == 0) return nullptr;
    return info.dli_fname;
}

}  // namespace

void* sdl_library_handle()
{
    const char* file = loaded_file();
    if (!file) return nullptr;
    // The same handle that any later dlopen of this library returns; it
    // stays valid, as the module keeps the library loaded.
    void* handle = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle;
}

std::string sdl_library_file()
{
    const char* file = loaded_file();
    return file ? file : "";
}
