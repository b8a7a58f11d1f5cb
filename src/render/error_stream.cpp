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
    write_line(what, SDL_GetError(), "");
}

void ErrorStream::report(const char* what, const char* own_reason) const noexcept
{
    write_line(what, "", own_reason);
}

void ErrorStream::report_with_note(const char* what, const char* own_note) const noexcept
{
    write_line(what, SDL_GetError(), own_note);
}

bool ErrorStream::write_message(const ConsoleMessage& message, const WriteWatch& watch) const noexcept
{
    if (message.empty()) return true;
    return write_line(message.what.c_str(), message.sdl.c_str(), message.own.c_str(), watch);
}

bool ErrorStream::write_line(const char* what, const char* sdl, const char* own,
                             const WriteWatch& watch) const noexcept
{
    if (held != nullptr) {
        try {
            *held = ConsoleMessage{what, sdl, own};
        } catch (...) {
            held->what.clear();  // no memory left for it: the message is lost
        }
        return true;
    }
    bool written = true;
    if (write_to_terminal(fd, what, sdl, own, watch, written)) return written;
    return write_all(fd, what, watch) && write_all(fd, sdl, watch) &&
           write_all(fd, own, watch) && write_all(fd, "\n", watch);
}
