// ErrorStream: one console message, put together from its parts.
#include "render/error_stream.hpp"

#include <SDL.h>

void ErrorStream::report(const char* what) const noexcept
{
    write_all(fd, what);
    write_all(fd, SDL_GetError());
    write_all(fd, "\n");
}
