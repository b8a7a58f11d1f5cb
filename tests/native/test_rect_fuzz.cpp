// Rect drawn with extreme and random rectangles and angles: nothing crashes,
// and no pixel lands outside where the rectangle can reach.
#include "render/rect.hpp"
#include "software_canvas.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

// Feeds Rect thousands of random and extreme positions, sizes and angles, and checks each result
// against a bound instead of exact pixels. Every round draws the same Rect twice on one shared
// canvas, wiped before each: Draw must stay within the placed rectangle, Rotate within a box
// around its circumscribed circle. The box arithmetic is in double, because sums such as INT_MAX +
// 1 do not fit in int.
constexpr int kSize = 48;
constexpr int kRounds = 4000;

const int kExtremeInts[] = {INT_MIN, INT_MIN + 1, -(1 << 30), -100000, -49, -1, 0, 1, 2, 23,
                            24, 25, 47, 48, 100000, 1 << 30, INT_MAX - 1, INT_MAX};
const float kExtremeAngles[] = {0.0f, 45.0f, -90.0f, 1e-30f, 1e30f, FLT_MAX, -FLT_MAX,
                                FLT_MIN / 4, 360.0f * 1e6f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};

struct Box {
    double left, top, right, bottom;
    bool contains(int px, int py) const
    {
        // A pixel is touched by the shape if its square overlaps the box.
        return px + 1 > left && px < right && py + 1 > top && py < bottom;
    }
};

template <typename T, std::size_t N>
T pick(std::mt19937& rng, const T (&values)[N])
{
    return values[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// Half the values come from the extreme list; the rest lie in -80 to 80, so that many shapes touch
// or cross the 48-pixel canvas.
int any_int(std::mt19937& rng)
{
    if (rng() % 2) return pick(rng, kExtremeInts);
    return std::uniform_int_distribution<int>(-80, 80)(rng);
}

float any_angle(std::mt19937& rng)
{
    if (rng() % 3 == 0) return pick(rng, kExtremeAngles);
    return std::uniform_real_distribution<float>(-720.0f, 720.0f)(rng);
}

void expect_inside(const SoftwareCanvas& canvas, const Box& reach, const std::string& what)
{
    for (int py = 0; py < canvas.height; ++py) {
        for (int px = 0; px < canvas.width; ++px) {
            if (canvas.at(px, py) == Rgba{0, 0, 0, 0}) continue;
            // ASSERT_TRUE returns from this helper only, so the caller has to test
            // HasFatalFailure() to stop.
            ASSERT_TRUE(reach.contains(px, py))
                << what << " painted " << px << "," << py;
        }
    }
}

TEST(RectFuzz, DrawAndRotateStayWithinReach)
{
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(20261215);
    SoftwareCanvas canvas(kSize, kSize);
    for (int round = 0; round < kRounds; ++round) {
        const int x = any_int(rng), y = any_int(rng), w = any_int(rng), h = any_int(rng);
        // The | 1 keeps alpha from being 0; a fully transparent black pixel would look unpainted
        // to expect_inside.
        const SDL_Color colour{static_cast<Uint8>(rng()), static_cast<Uint8>(rng()),
                               static_cast<Uint8>(rng()), static_cast<Uint8>(rng() | 1)};
        Rect rect(canvas.renderer(), x, y, w, h, colour);
        const float angle = any_angle(rng);
        rect.Set_Angle(angle);
        const SDL_Rect placed = place_centred(x, y, w, h);
        const std::string inputs = "x=" + std::to_string(x) + " y=" + std::to_string(y) +
                                   " w=" + std::to_string(w) + " h=" + std::to_string(h) +
                                   " angle=" + std::to_string(angle);

        canvas.wipe();
        rect.Draw();
        // For an empty or negative size Draw is only required not to crash; its pixels are not
        // checked.
        if (w > 0 && h > 0) {
            const Box box{double(placed.x), double(placed.y), double(placed.x) + w,
                          double(placed.y) + h};
            expect_inside(canvas, box, "Draw " + inputs);
        }

        canvas.wipe();
        rect.Rotate();
        if (w <= 0 || h <= 0) {
            EXPECT_EQ(canvas.painted(), 0) << "Rotate of an empty rectangle " << inputs;
        } else {
            // Whatever the angle, the shape stays within its circumscribed circle.
            const double cx = placed.x + w / 2.0, cy = placed.y + h / 2.0;
            // The centre comes from the placed corner, not from x and y, since truncation and
            // saturation move it: x = 100 with w = 5 gives 98 + 2.5 = 100.5. The radius is half
            // the diagonal plus one pixel of slack, so 30 x 40 gives 26.
            const double radius = std::hypot(double(w), double(h)) / 2.0 + 1.0;
            expect_inside(canvas, Box{cx - radius, cy - radius, cx + radius, cy + radius},
                          "Rotate " + inputs);
        }
        if (HasFatalFailure()) return;
    }
}

}  // namespace
