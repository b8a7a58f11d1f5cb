// ErrorStream: the process's standard error stream as it was when a call
// began, for the console messages. Each platform's file copies, writes and
// closes it; the message itself is put together in error_stream.cpp.
// kadrix's own texts (the fixed beginnings and its own reasons, Polish) are
// Windows-1250 bytes, and so they reach a pipe or a file; SDL's error text
// is UTF-8, as SDL writes it. A terminal that shows another encoding gets
// the whole line in that.
// NOTE: once SDL has connected to a display, a descriptor 2 that was closed
// may have been taken by that connection; a message written there would
// corrupt it. So the stream is copied first, and a closed one stays closed;
// nor is a descriptor 2 written to that is not standard error as it was
// (see remember_standard_error).
#pragma once

#include <string>

// One console message, kept for a caller that delivers it itself: kadrix's
// fixed beginning and its own reason or note (Windows-1250) with SDL's error
// text (UTF-8) between them; the line end is not kept.
struct ConsoleMessage {
    std::string what;
    std::string sdl;
    std::string own;

    bool empty() const noexcept { return what.empty(); }
};

// What a message's write asks, about ten times a second, while the stream
// takes none of it (a full pipe, a terminal whose output the user stopped):
// `interrupted` returns true to give the message up. Without one the write
// only waits, up to the bound below.
struct WriteWatch {
    bool (*interrupted)(void* context) = nullptr;
    void* context = nullptr;
};

class ErrorStream {
public:
    // How long a message waits for a stream that takes none of it; then
    // the rest of it is lost, and the call goes on.
    static constexpr int kLostAfterSeconds = 10;

    // With `held`, keeps the message there instead of writing it, and
    // copies nothing.
    explicit ErrorStream(ConsoleMessage* held = nullptr) noexcept;
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;
    ~ErrorStream();

    // Writes the fixed text, SDL's own error text and a line end; nothing
    // when descriptor 2 was closed.
    void report(const char* what) const noexcept;
    // The same with a reason of kadrix's own instead of SDL's.
    void report(const char* what, const char* own_reason) const noexcept;
    // SDL's error text, then kadrix's own note on it.
    void report_with_note(const char* what, const char* own_note) const noexcept;

    // Writes a kept message as report() would have; false when not all of
    // it went out (a write failed, the stream took nothing for too long, or
    // `watch` gave it up).
    bool write_message(const ConsoleMessage& message, const WriteWatch& watch = {}) const noexcept;

    // True when there is a standard error to write to (see above).
    bool open() const noexcept { return fd >= 0; }
    // True when that is a terminal (on Windows, a console).
    bool terminal() const noexcept;

    // The encoding in which the interpreter writes to its own standard
    // error (UTF-8 in its UTF-8 mode, which the C locale turns on), for a
    // terminal to get messages in the same; set once, at import. Without
    // it, the user's locale tells. Windows' console needs none.
    static void follow_interpreter_encoding(const char* encoding) noexcept;

    // Remembers what standard error is, at import: `open_at_start` says
    // whether the interpreter found descriptor 2 open as it started. A
    // descriptor 2 that was not, or that became a socket other than the one
    // it was (a display connection that took the number once it was
    // closed), gets no message.
    static void remember_standard_error(bool open_at_start) noexcept;

private:
    // What follow_interpreter_encoding set, or "".
    static const char* interpreter_encoding() noexcept;

    // The line: `what` and `own` in Windows-1250, `sdl` in UTF-8; false
    // as write_message says.
    bool write_line(const char* what, const char* sdl, const char* own,
                    const WriteWatch& watch = {}) const noexcept;

    // Writes the line as the terminal on `fd` shows it, setting `written`
    // to what write_all returned. False, having written nothing, when `fd`
    // is no terminal or its encoding is unknown.
    static bool write_to_terminal(int fd, const char* what, const char* sdl, const char* own,
                                  const WriteWatch& watch, bool& written) noexcept;

    // Writes all of `text` to `fd`, or nothing when fd is -1. Gives up on an
    // error, after kLostAfterSeconds with nothing taken, or when `watch`
    // says so: false then.
    static bool write_all(int fd, const char* text, const WriteWatch& watch) noexcept;

    int fd;  // the copy of descriptor 2, or -1
    ConsoleMessage* held = nullptr;  // the caller's, borrowed
};
