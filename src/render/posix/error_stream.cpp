// ErrorStream on POSIX systems: a close-on-exec copy of descriptor 2, and
// iconv for a terminal, in the encoding the interpreter writes there (or,
// without an interpreter, that of the user's locale).
#include "render/error_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error as import found it: whether it may be written to at all,
// and, when known, which file it was.
bool standard_error_open = true;
bool standard_error_known = false;
dev_t standard_error_device = 0;
ino_t standard_error_inode = 0;

// A copy of descriptor 2, or -1 where it is closed or is no longer
// standard error but a socket that took its number.
int copy_standard_error() noexcept
{
    if (!standard_error_open) return -1;
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || !standard_error_known) return fd;
    struct stat now{};
    if (fstat(fd, &now) == 0 && S_ISSOCK(now.st_mode) &&
        (now.st_dev != standard_error_device || now.st_ino != standard_error_inode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The encoding that the user's locale (LC_ALL, LC_CTYPE, LANG) names, as
// the terminal is set up to show it; empty when it cannot be told.
// NOTE: a locale that the system lacks is not loaded, and Python 3.13 then
// writes UTF-8 (it coerces the locale to C.UTF-8, or runs in UTF-8 mode);
// the message comes in the same encoding as the script's own output.
void locale_encoding(char* out, std::size_t size)
{
    std::strcpy(out, "UTF-8");
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return;
    // This thread alone reads in the user's locale, for this one call.
    const locale_t before = uselocale(user);
    const char* codeset = nl_langinfo(CODESET);
    out[0] = '\0';
    if (codeset && std::strlen(codeset) < size) std::strcpy(out, codeset);
    uselocale(before);
    freelocale(user);
}

// Appends `text`, in `from`, to the buffer at `out` (with `left` bytes
// free) in `to`; false when some character has no form there.
bool convert(const char* to, const char* from, const char* text, char*& out, std::size_t& left)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text);
    std::size_t in_left = std::strlen(text);
    const bool whole = iconv(converter, &in, &in_left, &out, &left) != static_cast<std::size_t>(-1) &&
                       iconv(converter, nullptr, nullptr, &out, &left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    return whole;
}

}  // namespace

bool ErrorStream::write_to_terminal(int fd, const char* what, const char* sdl, const char* own,
                                    const WriteWatch& watch, bool& written) noexcept
{
    if (fd < 0 || isatty(fd) != 1) return false;
    char encoding[64];
    if (interpreter_encoding()[0] != '\0') {
        std::strcpy(encoding, interpreter_encoding());
    } else {
        locale_encoding(encoding, sizeof encoding);
    }
    if (encoding[0] == '\0') return false;
    // SDL's error text is at most 1 KiB; four bytes a character is plenty.
    char line[8192];
    char* out = line;
    std::size_t left = sizeof line - 1;
    if (!convert(encoding, "CP1250", what, out, left) ||
        !convert(encoding, "UTF-8", sdl, out, left) ||
        !convert(encoding, "CP1250", own, out, left) ||
        !convert(encoding, "UTF-8", "\n", out, left)) {
        return false;
    }
    *out = '\0';
    written = write_all(fd, line, watch);
    return true;
}

// NOTE: the copy shares descriptor 2's open file, whose blocking mode is the
// script's own, and so it stays blocking. poll says when a write would take
// something at once: a pipe with room for PIPE_BUF bytes (512 at least, by
// POSIX) takes that many without waiting, a terminal whose output is stopped
// none at all. A device that poll knows nothing of (a terminal on macOS,
// POLLNVAL) is written to as it is, and may wait.
bool ErrorStream::write_all(int fd, const char* text, const WriteWatch& watch) noexcept
{
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kChunk = 512;
    constexpr int kPollMilliseconds = 100;
    const auto interrupted = [&watch] {
        return watch.interrupted != nullptr && watch.interrupted(watch.context);
    };
    std::size_t left = std::strlen(text);
    Clock::time_point last_taken = Clock::now();
    while (fd >= 0 && left > 0) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = poll(&ready, 1, kPollMilliseconds);
        if (polled < 0 && errno != EINTR) return false;
        if (polled <= 0) {
            // Nothing taken yet: a signal, or the stream still full.
            if (interrupted()) return false;
            if (Clock::now() - last_taken >= std::chrono::seconds(kLostAfterSeconds)) return false;
            continue;
        }
        const ssize_t written = write(fd, text, std::min(left, kChunk));
        if (written < 0 && errno == EINTR) {
            if (interrupted()) return false;
            continue;
        }
        if (written <= 0) return false;
        text += written;
        left -= static_cast<std::size_t>(written);
        last_taken = Clock::now();
    }
    return true;
}

void ErrorStream::remember_standard_error(bool open_at_start) noexcept
{
    struct stat was{};
    standard_error_open = open_at_start;
    standard_error_known = open_at_start && fstat(STDERR_FILENO, &was) == 0;
    standard_error_device = was.st_dev;
    standard_error_inode = was.st_ino;
}

ErrorStream::ErrorStream(ConsoleMessage* held) noexcept
    : fd(held != nullptr ? -1 : copy_standard_error()), held(held)
{
}

bool ErrorStream::terminal() const noexcept
{
    return fd >= 0 && isatty(fd) == 1;
}

ErrorStream::~ErrorStream()
{
    if (fd >= 0) close(fd);
}
