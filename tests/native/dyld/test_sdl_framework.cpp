// The module's way to SDL on macOS, in a program of its own: SDL2.framework
// linked weakly by its install name, found through the rpath beside the
// program, sdl_framework_found() telling whether dyld found it, and
// sdl_function_missing() finding every function the module calls there. Built
// for macOS by tools/macos_module.sh; it runs only on a Mac, with the
// framework in ../sdl2dll/dll (with it: found; without it: not, and no crash).
#include "module/dyld/sdl_framework.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const bool expected = argc > 1 && std::atoi(argv[1]) != 0;
    const bool found = sdl_framework_found();
    std::printf("SDL2.framework: %s\n", found ? "found" : "missing");
    const char* missing = found ? sdl_function_missing() : nullptr;
    if (found) {
        SDL_version version{};
        SDL_GetVersion(&version);
        std::printf("SDL %d.%d.%d\n", version.major, version.minor, version.patch);
        std::printf("missing: %s\n", missing ? missing : "none");
    }
    return found == expected && missing == nullptr ? 0 : 1;
}
