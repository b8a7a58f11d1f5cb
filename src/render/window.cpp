// create_window: the blocking window loop.
// Teardown runs in reverse order of creation on every path: renderer, window, SDL.
#include "render/window.hpp"

#include <cstdio>

namespace {

// Console messages, stored as Windows-1250 bytes.
constexpr const char* kInitFailed = "Nie mo\xBFna zainicjowa\xE6 SDL: ";
constexpr const char* kWindowFailed = "Nie mo\xBFna stworzy\xE6 okna: ";
constexpr const char* kRendererFailed = "Nie mo\xBFna stworzy\xE6 renderera: ";

constexpr Uint32 kFrameDelayMs = 16;

// Shuts the video subsystem down when the call leaves, whichever way it leaves.
struct VideoSession {
    VideoSession() = default;
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;
    ~VideoSession() { SDL_Quit(); }
};

struct DestroyWindow {
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct DestroyRenderer {
    void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};

// Writes the fixed text, SDL's own error text and a line end to stderr.
void report(const char* what)
{
    std::fputs(what, stderr);
    std::fputs(SDL_GetError(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

Uint8 low_byte(int channel)
{
    return static_cast<Uint8>(channel & 0xFF);
}

// Drains the whole queue; true when a quit request was among the events.
bool drain_events()
{
    bool quit = false;
    SDL_Event event{};
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) quit = true;
    }
    return quit;
}

}  // namespace

std::shared_ptr<RendererWrapper> create_window(int width, int height, int r, int g, int b,
                                               const std::string& title,
                                               const StopCheck& stop_requested)
{
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        report(kInitFailed);
        return nullptr;
    }
    const VideoSession session;

    const std::unique_ptr<SDL_Window, DestroyWindow> window(
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                         height, SDL_WINDOW_SHOWN));
    if (!window) {
        report(kWindowFailed);
        return nullptr;
    }

    const std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer(
        SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!renderer) {
        report(kRendererFailed);
        return nullptr;
    }

    SDL_SetRenderDrawColor(renderer.get(), low_byte(r), low_byte(g), low_byte(b), 255);
    SDL_RenderClear(renderer.get());
    SDL_RenderPresent(renderer.get());

    bool running = true;
    while (running) {
        running = !drain_events();
        SDL_Delay(kFrameDelayMs);
        if (stop_requested && stop_requested()) return nullptr;
    }
    return std::make_shared<RendererWrapper>();
}
