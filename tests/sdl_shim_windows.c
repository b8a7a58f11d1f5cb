/* A stand-in SDL2.dll for the tests of the Windows build: every function
 * goes on to the real SDL, renamed SDL2_real.dll beside it, except
 * SDL_CreateWindow, which fails as the window system might, so that the
 * message about it can be read. Its export table, forwarders included,
 * is made from the real SDL's by tools/pe.py. */
#include <windows.h>

typedef int (*SetError)(const char *, ...);

__declspec(dllexport) void *SDL_CreateWindow(const char *title, int x, int y, int w, int h,
                                             unsigned flags)
{
    (void) title; (void) x; (void) y; (void) w; (void) h; (void) flags;
    SetError set_error = (SetError) (void (*)(void)) GetProcAddress(
        GetModuleHandleA("SDL2_real.dll"), "SDL_SetError");
    set_error("okno zablokowane przez test");
    return NULL;
}
