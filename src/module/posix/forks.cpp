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
    const bool parent_video_ran = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    process_state::renew_after_fork(parent_video_ran);
    StartupGuard::forget_after_fork();
    if (parent_video_ran) DisplayWatch::end_child_before_teardown();
    // The script's SIGTERM and SIGINT handlers, as before SDL took them:
    // SDL does not run in the child to act on its own.
    sdl_signals::give_back();
}

}  // namespace

void watch_forks()
{
    pthread_atfork(nullptr, nullptr, &start_afresh);
}
