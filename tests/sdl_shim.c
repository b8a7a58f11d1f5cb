/* Preloaded into a child process that runs create_window: records the SDL
 * teardown calls, each with the CLOCK_MONOTONIC time in seconds, in the file
 * named by KADRIX_SHIM_LOG and, when KADRIX_SHIM_FAIL_WINDOW is set, makes
 * SDL_CreateWindow fail. With KADRIX_SHIM_ABORT_WINDOW, SDL_CreateWindow makes
 * the file it names with ".ready" added, waits until the file itself exists and
 * then aborts, as libX11 does when one of its assertions fails on a connection
 * that broke under it. With KADRIX_SHIM_HOLD_INIT, the first SDL_Init of the
 * process tree makes the file it names with ".ready" added and waits until
 * the file itself exists, then goes on: a window's start-up held before SDL
 * has started anything. With KADRIX_SHIM_CRASH_PUMP, the first SDL_PumpEvents
 * (the first pass of a window's wait) makes the file it names with ".ready"
 * added, waits until the file itself exists, then writes through a null
 * pointer, as SDL's X11 code does with a reply that never came from a server
 * gone in the middle of a pass. The benchmarks read the times to find how
 * long the teardown takes, from the renderer's release to SDL_Quit's
 * return. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

/* SDL's types as far as the shim uses them, so that it builds without SDL's
 * headers: a test machine may have a compiler and no SDL, and the build job
 * makes it for machines without either. */
typedef uint32_t Uint32;
typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;

/* The real function from the SDL that kadrix loaded. RTLD_NEXT would not
 * find it: Python loads extension modules, and so their SDL, locally. */
static void *real_sdl(const char *name)
{
    void *sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    return sdl ? dlsym(sdl, name) : NULL;
}

static void note(const char *what)
{
    const char *path = getenv("KADRIX_SHIM_LOG");
    if (!path) return;
    FILE *log = fopen(path, "a");
    if (!log) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(log, "%s %lld.%09ld\n", what, (long long) now.tv_sec, now.tv_nsec);
    fclose(log);
}

/* Makes `path` + ".ready", then waits until `path` exists. */
static void hold_until(const char *path)
{
    char ready[4096];
    snprintf(ready, sizeof ready, "%s.ready", path);
    FILE *mark = fopen(ready, "w");
    if (mark) fclose(mark);
    while (access(path, F_OK) != 0) usleep(10000);
}

SDL_Window *SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags)
{
    const char *abort_once = getenv("KADRIX_SHIM_ABORT_WINDOW");
    if (abort_once) {
        hold_until(abort_once);
        abort();
    }
    if (getenv("KADRIX_SHIM_FAIL_WINDOW")) {
        int (*set_error)(const char *, ...) = (int (*)(const char *, ...)) real_sdl("SDL_SetError");
        set_error("okno zablokowane przez test");
        return NULL;
    }
    SDL_Window *(*real)(const char *, int, int, int, int, Uint32) =
        (SDL_Window * (*)(const char *, int, int, int, int, Uint32)) real_sdl("SDL_CreateWindow");
    SDL_Window *window = real(title, x, y, w, h, flags);
    note("SDL_CreateWindow");
    return window;
}

int SDL_Init(Uint32 flags)
{
    const char *hold = getenv("KADRIX_SHIM_HOLD_INIT");
    if (hold) {
        char ready[4096];
        snprintf(ready, sizeof ready, "%s.ready", hold);
        if (access(ready, F_OK) != 0) hold_until(hold);
    }
    int (*real)(Uint32) = (int (*)(Uint32)) real_sdl("SDL_Init");
    return real(flags);
}

void SDL_PumpEvents(void)
{
    static int pumped = 0;
    const char *crash = getenv("KADRIX_SHIM_CRASH_PUMP");
    if (crash && !pumped++) {
        hold_until(crash);
        *(volatile int *) NULL = 0;
    }
    void (*real)(void) = (void (*)(void)) real_sdl("SDL_PumpEvents");
    real();
}

void SDL_DestroyWindow(SDL_Window *window)
{
    void (*real)(SDL_Window *) = (void (*)(SDL_Window *)) real_sdl("SDL_DestroyWindow");
    note("SDL_DestroyWindow");
    real(window);
}

void SDL_DestroyRenderer(SDL_Renderer *renderer)
{
    void (*real)(SDL_Renderer *) = (void (*)(SDL_Renderer *)) real_sdl("SDL_DestroyRenderer");
    note("SDL_DestroyRenderer");
    real(renderer);
}

void SDL_Quit(void)
{
    void (*real)(void) = (void (*)(void)) real_sdl("SDL_Quit");
    real();
    note("SDL_Quit");
}
