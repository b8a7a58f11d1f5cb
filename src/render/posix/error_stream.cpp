// ErrorStream on POSIX systems: a close-on-exec copy of descriptor 2.
#include "render/error_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void ErrorStream::write_all(int fd, const char* text) noexcept
{
    std::size_t left = std::strlen(text);
    while (fd >= 0 && left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

ErrorStream::ErrorStream() noexcept : fd(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {}

ErrorStream::~ErrorStream()
{
    if (fd >= 0) close(fd);
}
