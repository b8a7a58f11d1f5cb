// ErrorStream on Windows: a copy of the C runtime's descriptor 2, and
// WriteConsoleW for a console, which shows Polish letters whatever its code
// page. Into a pipe or a file the line ends as the descriptor's mode has it:
// "\r\n" in text mode, "\n" in binary mode (as CPython sets descriptors 0-2).
#include "render/error_stream.hpp"

#include <cstring>
#include <io.h>
#include <windows.h>

namespace {

// Appends `text`, in code page `from`, to the UTF-16 buffer at `out`.
bool widen(unsigned from, const char* text, wchar_t*& out, int& left)
{
    if (*text == '\0') return true;
    const int written = MultiByteToWideChar(from, 0, text, -1, out, left);
    if (written <= 0) return false;
    out += written - 1;  // without the terminating NUL
    left -= written - 1;
    return true;
}

}  // namespace

bool ErrorStream::write_to_terminal(int fd, const char* what, const char* sdl, const char* own,
                                    const WriteWatch&, bool& written) noexcept
{
    if (fd < 0) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    wchar_t line[4096];
    wchar_t* out = line;
    int left = static_cast<int>(sizeof line / sizeof line[0]);
    if (!widen(1250, what, out, left) || !widen(CP_UTF8, sdl, out, left) ||
        !widen(1250, own, out, left) || !widen(CP_UTF8, "\r\n", out, left)) {
        return false;
    }
    DWORD taken = 0;
    written = WriteConsoleW(handle, line, static_cast<DWORD>(out - line), &taken, nullptr) != 0;
    return true;
}

// NOTE: Windows' pipes say nothing of their room, so each chunk's write
// waits as long as the reader does; `watch` is asked between chunks.
bool ErrorStream::write_all(int fd, const char* text, const WriteWatch& watch) noexcept
{
    constexpr std::size_t kChunk = 512;
    std::size_t left = std::strlen(text);
    while (fd >= 0 && left > 0) {
        const unsigned chunk = static_cast<unsigned>(left < kChunk ? left : kChunk);
        const int written = _write(fd, text, chunk);
        if (written <= 0) return false;
        text += written;
        left -= static_cast<std::size_t>(written);
        if (left > 0 && watch.interrupted != nullptr && watch.interrupted(watch.context)) return false;
    }
    return true;
}

namespace {

bool standard_error_open = true;

}  // namespace

// Windows hands out no socket as a C runtime descriptor: only whether
// descriptor 2 was open at the start matters.
void ErrorStream::remember_standard_error(bool open_at_start) noexcept
{
    standard_error_open = open_at_start;
}

ErrorStream::ErrorStream(ConsoleMessage* held) noexcept
    : fd(held != nullptr ? -1 : standard_error_open ? _dup(2) : -1), held(held)
{
}

bool ErrorStream::terminal() const noexcept
{
    if (fd < 0) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

ErrorStream::~ErrorStream()
{
    if (fd >= 0) _close(fd);
}
