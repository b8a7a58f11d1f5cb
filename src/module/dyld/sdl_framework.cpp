// The module names SDL as @rpath/SDL2.framework/Versions/A/SDL2, with the
// rpath @loader_path/sdl2dll/dll, the framework that pysdl2-dll installs
// beside the module in site-packages, and links it weakly. dyld binds each
// SDL call to that framework (two-level namespace) as it loads the module;
// PySDL2 opens the same file by its full path, and dyld keeps one copy of a
// file, so both share one SDL. Without the framework, dyld still loads the
// module, with every SDL function at address zero.
#include "module/dyld/sdl_framework.hpp"

#include <SDL.h>

extern "C" DECLSPEC int SDLCALL SDL_Init(Uint32 flags) __attribute__((weak_import));

bool sdl_framework_found() noexcept
{
    return &SDL_Init != nullptr;
}
