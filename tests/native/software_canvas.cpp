/*
 * Draws through SDL's software renderer into a 32-bit ARGB surface in memory, so that pixels can
 * be read back without a window. The constructor throws SDL's error text if either the surface or
 * renderer fails, then wipes the canvas.
 */
#include "software_canvas.hpp"

#include <stdexcept>

SoftwareCanvas::SoftwareCanvas(int w, int h)
    : width(w), height(h),
      surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888))
{
    if (!surface) throw std::runtime_error(SDL_GetError());
    // The renderer draws straight into the surface's pixels, so the surface must outlive it.
    wrapper = std::make_shared<RendererWrapper>(SDL_CreateSoftwareRenderer(surface.get()));
    if (!wrapper->get_renderer()) throw std::runtime_error(SDL_GetError());
    wipe();
}

void SoftwareCanvas::wipe()
{
    SDL_Renderer* handle = wrapper->get_renderer();
    SDL_SetRenderDrawBlendMode(handle, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(handle, 0, 0, 0, 0);
    SDL_RenderClear(handle);
}

Rgba SoftwareCanvas::at(int x, int y) const
{
    // The software renderer queues its commands; flush them before reading.
    SDL_RenderFlush(wrapper->get_renderer());
    // The pitch is in bytes, so the row is found before casting to pixels; x and y must lie inside
    // the canvas.
    const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    const Uint32 pixel = reinterpret_cast<const Uint32*>(row)[x];
    Rgba c{};
    SDL_GetRGBA(pixel, surface->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

int SoftwareCanvas::painted() const
{
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!(at(x, y) == Rgba{0, 0, 0, 0})) ++count;
    return count;
}
