// Rect: placement, the axis-aligned fill and the rotated fill.
#include "render/rect.hpp"

#include <algorithm>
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

struct Point {
    double x;
    double y;
};

// A convex polygon small enough for the stack: a quadrilateral clipped by
// four half-planes gains at most one corner per cut.
struct Polygon {
    static constexpr int kCapacity = 8;
    std::array<Point, kCapacity> points{};
    int count = 0;

    void push(Point p)
    {
        if (count < kCapacity) points[static_cast<std::size_t>(count++)] = p;
    }
};

// Keeps the part of `shape` where a * x + b * y + c >= 0 (Sutherland-Hodgman).
Polygon clip(const Polygon& shape, double a, double b, double c)
{
    Polygon kept;
    for (int i = 0; i < shape.count; ++i) {
        const Point p = shape.points[static_cast<std::size_t>(i)];
        const Point q = shape.points[static_cast<std::size_t>((i + 1) % shape.count)];
        const double side_p = a * p.x + b * p.y + c;
        const double side_q = a * q.x + b * q.y + c;
        if (side_p >= 0) kept.push(p);
        if ((side_p >= 0) != (side_q >= 0)) {
            const double t = side_p / (side_p - side_q);
            kept.push({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    return kept;
}

// Edges within this distance of the origin are exact in SDL's floats and
// overflow none of its integer arithmetic.
constexpr std::int64_t kSafeEdge = std::int64_t{1} << 24;

bool within_safe_range(const SDL_Rect& rect)
{
    const std::int64_t edges[] = {rect.x, rect.y, std::int64_t{rect.x} + rect.w,
                                  std::int64_t{rect.y} + rect.h};
    for (const std::int64_t edge : edges) {
        if (edge < -kSafeEdge || edge > kSafeEdge) return false;
    }
    return true;
}

// Replaces `rect` by its part within the viewport, a pixel to spare on each
// side; false when nothing of it is left.
bool cut_to_viewport(SDL_Renderer* handle, SDL_Rect& rect)
{
    SDL_Rect viewport{};
    SDL_RenderGetViewport(handle, &viewport);
    const auto cut = [](std::int64_t from, std::int64_t length, std::int64_t limit,
                        int& start, int& size) {
        std::int64_t lo = std::min(from, from + length);
        std::int64_t hi = std::max(from, from + length);
        lo = std::max<std::int64_t>(lo, -1);
        hi = std::min<std::int64_t>(hi, limit + 1);
        start = static_cast<int>(lo);
        size = static_cast<int>(hi - lo);
        return hi > lo;
    };
    return cut(rect.x, rect.w, viewport.w, rect.x, rect.w) &&
           cut(rect.y, rect.h, viewport.h, rect.y, rect.h);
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
    SDL_Rect rect = place_centred(x, y, w, h);
    // NOTE: SDL's renderers overflow (and crash) on edges far beyond any
    // target. Such a rectangle is cut down to the part that can show;
    // ordinary ones, negative sizes included, reach SDL unchanged.
    if (!within_safe_range(rect) && !cut_to_viewport(handle, rect)) return;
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

    Polygon shape;
    for (const auto& corner : corners) {
        const double dx = corner[0] * hw;
        const double dy = corner[1] * hh;
        shape.push({cx + dx * cos_a - dy * sin_a, cy + dx * sin_a + dy * cos_a});
    }

    // NOTE: SDL turns vertex positions into fixed-point integers, and positions
    // far outside the target overflow into stray triangles. Clip the shape to
    // the viewport, with a pixel to spare, before handing it over.
    SDL_Rect viewport{};
    SDL_RenderGetViewport(handle, &viewport);
    constexpr double kMargin = 1.0;
    shape = clip(shape, 1, 0, kMargin);                    // x >= -margin
    shape = clip(shape, -1, 0, viewport.w + kMargin);      // x <= w + margin
    shape = clip(shape, 0, 1, kMargin);                    // y >= -margin
    shape = clip(shape, 0, -1, viewport.h + kMargin);      // y <= h + margin
    if (shape.count < 3) return;

    std::array<SDL_Vertex, Polygon::kCapacity> vertices{};
    for (int i = 0; i < shape.count; ++i) {
        vertices[i].position.x = static_cast<float>(shape.points[i].x);
        vertices[i].position.y = static_cast<float>(shape.points[i].y);
        vertices[i].color = color;
    }
    // The clipped shape is convex: a fan from its first corner covers it.
    std::array<int, 3 * (Polygon::kCapacity - 2)> triangles{};
    int index_count = 0;
    for (int i = 1; i + 1 < shape.count; ++i) {
        triangles[index_count++] = 0;
        triangles[index_count++] = i;
        triangles[index_count++] = i + 1;
    }
    SDL_RenderGeometry(handle, nullptr, vertices.data(), shape.count, triangles.data(),
                       index_count);
}
