// ErrorStream: one console message, put together from its parts.
#include "render/error_stream.hpp"

#include <SDL.h>

#include <cstring>

namespace {

char interpreter_encoding_name[64] = "";

}  // namespace

void ErrorStream::follow_interpreter_encoding(const char* encoding) noexcept
{
    if (std::strlen(encoding) < sizeof interpreter_encoding_name) {
        std::strcpy(interpreter_encoding_name, encoding);
    }
}

const char* ErrorStream::interpreter_encoding() noexcept
{
    return interpreter_encoding_name;
}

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
