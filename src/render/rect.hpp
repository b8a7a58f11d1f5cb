// Rect: a filled rectangle given by its centre, size, colour and angle,
// drawn through the renderer it was made with.
// NOTE: a Rect does not own its renderer; whoever makes one keeps the
// renderer alive for as long as the Rect lives.
#pragma once

#include "render/renderer_wrapper.hpp"

#include <SDL.h>

// Where a rectangle centred on (x, y) lands: left = x - w / 2, top = y - h / 2,
// with C++'s truncating division. Results beyond the int range saturate.
SDL_Rect place_centred(int x, int y, int w, int h) noexcept;

class Rect {
public:
    Rect(RendererWrapper& renderer, int x, int y, int w, int h, SDL_Color color) noexcept;

    void Set_Angle(float angle) noexcept;

    // Fills the unrotated rectangle; the angle plays no part.
    void Draw() const;

    // Fills the rectangle turned by the angle about its centre, clockwise on
    // screen for a positive angle. A NaN or infinite angle draws nothing.
    void Rotate() const;

private:
    // Sets the draw colour and returns the handle, or null when the renderer
    // has nothing left to draw on.
    SDL_Renderer* begin_drawing() const;

    RendererWrapper& renderer;
    int x;
    int y;
    int w;
    int h;
    SDL_Color color;
    float angle = 0.0f;
};
