// A renderer that draws into memory: SDL's software renderer over a surface.
// It needs no window and no video subsystem, and its pixels can be read back.
#pragma once

#include "render/renderer_wrapper.hpp"

#include <SDL.h>

#include <memory>

struct Rgba {
    Uint8 r, g, b, a;
    bool operator==(const Rgba& other) const
    {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }
};

class SoftwareCanvas {
public:
    SoftwareCanvas(int width, int height);

    RendererWrapper& renderer() { return *wrapper; }
    Rgba at(int x, int y) const;
    // Clears to transparent black with blending off.
    void wipe();
    // How many pixels are not transparent black.
    int painted() const;

    const int width;
    const int height;

private:
    struct FreeSurface {
        void operator()(SDL_Surface* surface) const noexcept { SDL_FreeSurface(surface); }
    };
    std::unique_ptr<SDL_Surface, FreeSurface> surface;
    std::shared_ptr<RendererWrapper> wrapper;
};
