// Rect: placement, the axis-aligned fill and the rotated fill.
#include "render/rect.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

int saturate(std::int64_t value)
{
    constexpr std::int64_t lo = std::numeric_limits<int>::min();
    constexpr std::int64_t hi = std::numeric_limits<int>::max();
    return static_cast<int>(value < lo ? lo : (value > hi ? hi : value));
}

}  // namespace

SDL_Rect place_centred(int x, int y, int w, int h) noexcept
{
    return SDL_Rect{saturate(std::int64_t{x} - w / 2), saturate(std::int64_t{y} - h / 2), w, h};
}

Rect::Rect(RendererWrapper& renderer, int x, int y, int w, int h, SDL_Color color) noexcept
    : renderer(renderer), x(x), y(y), w(w), h(h), color(color)
{
}

void Rect::Set_Angle(float new_angle) noexcept
{
    angle = new_angle;
}

SDL_Renderer* Rect::begin_drawing() const
{
    SDL_Renderer* handle = renderer.get_renderer();
    if (handle) SDL_SetRenderDrawColor(handle, color.r, color.g, color.b, color.a);
    return handle;
}

void Rect::Draw() const
{
    SDL_Renderer* handle = begin_drawing();
    if (!handle) return;
    const SDL_Rect rect = place_centred(x, y, w, h);
    SDL_RenderFillRect(handle, &rect);
}

void Rect::Rotate() const
{
    SDL_Renderer* handle = begin_drawing();
    if (!handle || !std::isfinite(angle)) return;
    const SDL_Rect rect = place_centred(x, y, w, h);
    if (rect.w <= 0 || rect.h <= 0) return;

    // Corners relative to the centre, turned by the angle. With y pointing
    // down this turns clockwise on screen, as SDL's rotated copies do.
    const double radians = static_cast<double>(angle) * kPi / 180.0;
    const double cos_a = std::cos(radians);
    const double sin_a = std::sin(radians);
    const double cx = rect.x + rect.w / 2.0;
    const double cy = rect.y + rect.h / 2.0;
    const double hw = rect.w / 2.0;
    const double hh = rect.h / 2.0;
    constexpr std::array<std::array<double, 2>, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};

    std::array<SDL_Vertex, 4> vertices{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const double dx = corners[i][0] * hw;
        const double dy = corners[i][1] * hh;
        vertices[i].position.x = static_cast<float>(cx + dx * cos_a - dy * sin_a);
        vertices[i].position.y = static_cast<float>(cy + dx * sin_a + dy * cos_a);
        vertices[i].color = color;
    }
    constexpr std::array<int, 6> triangles{0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(handle, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                       triangles.data(), static_cast<int>(triangles.size()));
}
