// DisplayWatch and StartupGuard where there is no X11: the window system
// itself survives a lost display, so there is nothing to watch.
#include "render/display_watch.hpp"

DisplayWatch::~DisplayWatch() = default;

void DisplayWatch::arm(SDL_Window*) noexcept {}

bool DisplayWatch::lost() const noexcept
{
    return false;
}

void DisplayWatch::pump(void (*pass)(void*), void* context)
{
    pass(context);
}

bool DisplayWatch::server_gone() noexcept
{
    return false;
}

void DisplayWatch::end_child_before_teardown() noexcept {}

void DisplayWatch::tell_how_to_see_python(PythonPlace (*)() noexcept) noexcept {}

StartupGuard::StartupGuard() noexcept {}

StartupGuard::~StartupGuard() = default;

void StartupGuard::watch(SDL_Window*) noexcept {}

void StartupGuard::end() noexcept {}

void StartupGuard::forget_after_fork() noexcept {}
