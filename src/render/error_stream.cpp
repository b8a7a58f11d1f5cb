// ErrorStream: one console message, put together from its parts.
#include "render/error_stream.hpp"

#include <SDL.h>

void ErrorStream::report(const char* what) const noexcept
{
    report(what, SDL_GetError());
}

void ErrorStream::report(const char* what, const char* reason) const noexcept
{
    if (write_to_terminal(fd, what, reason)) return;
    write_all(fd, what);
    write_all(fd, reason);
    write_all(fd, "\n");
}
