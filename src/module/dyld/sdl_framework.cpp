// The module names SDL as @rpath/SDL2.framework/Versions/A/SDL2, with the
// rpath @loader_path/sdl2dll/dll, the framework that pysdl2-dll installs
// beside the module in site-packages, and links it weakly. dyld binds each
// SDL call to that framework (two-level namespace) as it loads the module;
// PySDL2 opens the same file by its full path, and dyld keeps one copy of a
// file, so both share one SDL. Without the framework, dyld still loads the
// module, with every SDL function at address zero; with an older one, those
// it lacks.
#include "module/dyld/sdl_framework.hpp"

#include <SDL.h>

extern "C" DECLSPEC int SDLCALL SDL_Init(Uint32 flags) __attribute__((weak_import));

namespace {

struct SdlFunction {
    const char* name;
    const void* address;  // zero where dyld found no such function
};

#define KADRIX_SDL_FUNCTION(name) SdlFunction{#name, reinterpret_cast<const void*>(&name)}

// Every SDL function that the module calls.
// NOTE: the macOS checks hold this list to the functions that the built
// module imports from SDL2 (tests/test_macos.py): a call added without its
// line here fails them.
const SdlFunction kCalled[] = {
    KADRIX_SDL_FUNCTION(SDL_AddEventWatch),
    KADRIX_SDL_FUNCTION(SDL_CreateRenderer),
    KADRIX_SDL_FUNCTION(SDL_CreateWindow),
    KADRIX_SDL_FUNCTION(SDL_DelEventWatch),
    KADRIX_SDL_FUNCTION(SDL_Delay),
    KADRIX_SDL_FUNCTION(SDL_DestroyRenderer),
    KADRIX_SDL_FUNCTION(SDL_DestroyWindow),
    KADRIX_SDL_FUNCTION(SDL_FilterEvents),
    KADRIX_SDL_FUNCTION(SDL_GL_GetCurrentContext),
    KADRIX_SDL_FUNCTION(SDL_GL_GetCurrentWindow),
    KADRIX_SDL_FUNCTION(SDL_GL_MakeCurrent),
    KADRIX_SDL_FUNCTION(SDL_GetCurrentVideoDriver),
    KADRIX_SDL_FUNCTION(SDL_GetError),
    KADRIX_SDL_FUNCTION(SDL_GetEventFilter),
    KADRIX_SDL_FUNCTION(SDL_GetHint),
    KADRIX_SDL_FUNCTION(SDL_GetWindowID),
    KADRIX_SDL_FUNCTION(SDL_Init),
    KADRIX_SDL_FUNCTION(SDL_InitSubSystem),
    KADRIX_SDL_FUNCTION(SDL_PeepEvents),
    KADRIX_SDL_FUNCTION(SDL_PollEvent),
    KADRIX_SDL_FUNCTION(SDL_PumpEvents),
    KADRIX_SDL_FUNCTION(SDL_Quit),
    KADRIX_SDL_FUNCTION(SDL_QuitSubSystem),
    KADRIX_SDL_FUNCTION(SDL_RegisterEvents),
    KADRIX_SDL_FUNCTION(SDL_RenderClear),
    KADRIX_SDL_FUNCTION(SDL_RenderFillRect),
    KADRIX_SDL_FUNCTION(SDL_RenderGeometry),
    KADRIX_SDL_FUNCTION(SDL_RenderGetViewport),
    KADRIX_SDL_FUNCTION(SDL_RenderPresent),
    KADRIX_SDL_FUNCTION(SDL_SetEventFilter),
    KADRIX_SDL_FUNCTION(SDL_SetRenderDrawColor),
    KADRIX_SDL_FUNCTION(SDL_ThreadID),
    KADRIX_SDL_FUNCTION(SDL_WasInit),
    KADRIX_SDL_FUNCTION(SDL_strcasecmp),
    KADRIX_SDL_FUNCTION(SDL_strncasecmp),
};

#undef KADRIX_SDL_FUNCTION

}  // namespace

bool sdl_framework_found() noexcept
{
    return &SDL_Init != nullptr;
}

const char* sdl_function_missing() noexcept
{
    for (const SdlFunction& function : kCalled) {
        // NOTE: read as dyld left it: the compiler takes a function's
        // address for never zero, and would drop the test.
        const void* const address = *static_cast<const void* const volatile*>(&function.address);
        if (address == nullptr) return function.name;
    }
    return nullptr;
}
