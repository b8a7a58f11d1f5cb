// Forks on POSIX systems: the standard at-fork hook, in the child.
#include "module/forks.hpp"

#include "module/process_state.hpp"
#include "render/display_watch.hpp"
#include "render/sdl_signals.hpp"

#include <SDL.h>
#include <pthread.h>

namespace {

void start_afresh()
{
    process_state::renew_after_fork(SDL_WasInit(SDL_INIT_VIDEO) != 0);
    StartupGuard::forget_after_fork();
    // The script's SIGTERM and SIGINT handlers, as before SDL took them:
    // SDL does not run in the child to act on its own.
    sdl_signals::give_back();
}

}  // namespace

void watch_forks()
{
    pthread_atfork(nullptr, nullptr, &start_afresh);
}
