// Forks on POSIX systems: the standard at-fork hook, in the child.
#include "module/forks.hpp"

#include "module/script_end.hpp"
#include "module/sdl_turn.hpp"
#include "render/display_watch.hpp"

#include <pthread.h>

namespace {

void start_afresh()
{
    SdlTurn::start_afresh_after_fork();
    script_end_after_fork();
    StartupGuard::forget_after_fork();
}

}  // namespace

void watch_forks()
{
    pthread_atfork(nullptr, nullptr, &start_afresh);
}
