// macOS: import stops here when the weakly linked SDL framework is missing,
// or lacks a function the module calls, before anything calls into it.
#include "module/dyld/sdl_framework.hpp"
#include "module/sdl_library.hpp"

#include <pybind11/pybind11.h>

#include <string>

void load_sdl_library()
{
    if (!sdl_framework_found()) throw pybind11::import_error(kSdlPackageMissing);
    if (const char* missing = sdl_function_missing()) {
        throw pybind11::import_error(kSdlNotLoaded + sdl_library_file() +
                                     ": brak w niej funkcji " + missing +
                                     ", ta wersja SDL jest za stara dla kadrix");
    }
}
