// The owner of one SDL renderer handle; Python sees it as kadrix.Renderer.
// NOTE: without a handle (as create_window returns it) every operation is a
// harmless no-op.
#pragma once

#include <SDL.h>

#include <memory>

class RendererWrapper {
public:
    // Takes ownership of `handle`, which may be null.
    explicit RendererWrapper(SDL_Renderer* handle = nullptr) noexcept;

    RendererWrapper(const RendererWrapper&) = delete;
    RendererWrapper& operator=(const RendererWrapper&) = delete;

    void clear();
    void present();

    // Borrowed: valid only while this wrapper lives.
    SDL_Renderer* get_renderer() const noexcept;

private:
    struct Destroy {
        void operator()(SDL_Renderer* handle) const noexcept { SDL_DestroyRenderer(handle); }
    };
    std::unique_ptr<SDL_Renderer, Destroy> renderer;
};
