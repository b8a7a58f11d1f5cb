// create_window: the blocking window loop.
// Teardown runs in reverse order of creation: renderer, window, SDL.
// NOTE: SDL is left as the call found it. When something else in the process
// already runs SDL's video (a PySDL2 window, say), the call hands back only
// its own share of it; otherwise it shuts SDL down.
#include "render/window.hpp"

#include "render/display_watch.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Console messages, stored as Windows-1250 bytes.
constexpr const char* kInitFailed = "Nie mo\xBFna zainicjowa\xE6 SDL: ";
constexpr const char* kWindowFailed = "Nie mo\xBFna stworzy\xE6 okna: ";
constexpr const char* kRendererFailed = "Nie mo\xBFna stworzy\xE6 renderera: ";

constexpr Uint32 kFrameDelayMs = 16;

// The standard error stream as it was when the call began. Once SDL has
// connected to X, a closed descriptor 2 may have been taken by the X
// socket; a message written there would corrupt the protocol stream.
class ErrorStream {
public:
    ErrorStream() noexcept : fd(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {}
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;
    ~ErrorStream()
    {
        if (fd >= 0) close(fd);
    }

    // Writes the fixed text, SDL's own error text and a line end; nothing
    // when descriptor 2 was closed.
    void report(const char* what) const noexcept
    {
        write_all(what);
        write_all(SDL_GetError());
        write_all("\n");
    }

private:
    void write_all(const char* text) const noexcept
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

    int fd;
};

// Shuts down what this call started, whichever way it leaves.
class VideoSession {
public:
    explicit VideoSession(bool video_was_running) noexcept : video_was_running(video_was_running)
    {
    }
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;
    ~VideoSession()
    {
        if (abandoned) return;
        if (video_was_running) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        } else {
            SDL_Quit();
        }
    }

    // Leaves SDL as it is.
    void abandon() noexcept { abandoned = true; }

private:
    bool video_was_running;
    bool abandoned = false;
};

struct DestroyWindow {
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct DestroyRenderer {
    void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};

Uint8 low_byte(int channel)
{
    return static_cast<Uint8>(channel & 0xFF);
}

// Drains the whole queue; true when it held a quit request or a request to
// close this window. Events for other windows are consumed and dropped.
bool drain_events(Uint32 window_id)
{
    bool quit = false;
    SDL_Event event{};
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) quit = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
            event.window.windowID == window_id) {
            quit = true;
        }
    }
    return quit;
}

}  // namespace

std::string window_title(const std::string& title)
{
    const std::size_t length = std::strlen(title.c_str());
    if (length <= kMaxTitleBytes) return std::string(title.c_str(), length);
    std::size_t cut = kMaxTitleBytes;
    // Step back over at most three continuation bytes to a character's start.
    const auto continues = [&title](std::size_t at) {
        return (static_cast<unsigned char>(title[at]) & 0xC0) == 0x80;
    };
    for (int step = 0; step < 3 && continues(cut); ++step) --cut;
    return title.substr(0, cut);
}

std::shared_ptr<RendererWrapper> create_window(int width, int height, int r, int g, int b,
                                               const std::string& title,
                                               const StopCheck& stop_requested)
{
    const ErrorStream errors;
    const bool video_was_running = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (DisplayWatch::server_gone() && video_was_running) {
        SDL_SetError("The X server of an earlier window has gone away");
        errors.report(kInitFailed);
        return nullptr;
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        errors.report(kInitFailed);
        return nullptr;
    }
    DisplayWatch display;  // outlives SDL's teardown, which may meet a broken connection
    VideoSession session(video_was_running);

    std::unique_ptr<SDL_Window, DestroyWindow> window(
        SDL_CreateWindow(window_title(title).c_str(), SDL_WINDOWPOS_CENTERED,
                         SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN));
    if (!window) {
        errors.report(kWindowFailed);
        return nullptr;
    }

    display.arm(window.get());
    // NOTE: SDL cannot be shut down without its second connection to a dead
    // server, and Xlib ends the process over that one. After a loss the
    // window and renderer go, SDL's video stays, and later calls say so.
    const auto leave_a_dead_display = [&display, &session] {
        if (!display.lost()) return;
        display.confirm_hidden();
        session.abandon();
    };

    std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer(
        SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!renderer) {
        errors.report(kRendererFailed);
        leave_a_dead_display();
        return nullptr;
    }

    SDL_SetRenderDrawColor(renderer.get(), low_byte(r), low_byte(g), low_byte(b), 255);
    SDL_RenderClear(renderer.get());
    SDL_RenderPresent(renderer.get());

    const Uint32 window_id = SDL_GetWindowID(window.get());
    bool running = true;
    bool stopped = false;
    while (running && !stopped) {
        running = !drain_events(window_id) && !display.lost();
        SDL_Delay(kFrameDelayMs);
        stopped = stop_requested && stop_requested();
    }
    leave_a_dead_display();
    if (stopped) return nullptr;
    return std::make_shared<RendererWrapper>();
}
