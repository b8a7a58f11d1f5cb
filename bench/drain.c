/* The fastest way to empty SDL's event queue: a plain C loop over
 * SDL_PollEvent, loaded into the benchmark process with ctypes so that it
 * polls the very SDL library kadrix uses. */
#include <SDL.h>

int drain(void)
{
    SDL_Event event;
    int count = 0;
    while (SDL_PollEvent(&event)) ++count;
    return count;
}
