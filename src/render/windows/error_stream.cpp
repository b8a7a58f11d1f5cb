// ErrorStream on Windows: a copy of the C runtime's descriptor 2, which is
// in text mode, so each line ends in "\r\n" as the console expects.
#include "render/error_stream.hpp"

#include <climits>
#include <cstring>
#include <io.h>

void ErrorStream::write_all(int fd, const char* text) noexcept
{
    std::size_t left = std::strlen(text);
    while (fd >= 0 && left > 0) {
        const unsigned chunk = left > INT_MAX ? INT_MAX : static_cast<unsigned>(left);
        const int written = _write(fd, text, chunk);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

ErrorStream::ErrorStream() noexcept : fd(_dup(2)) {}

ErrorStream::~ErrorStream()
{
    if (fd >= 0) _close(fd);
}
