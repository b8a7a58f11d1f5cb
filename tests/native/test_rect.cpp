// Rect drawn on a software canvas and read back pixel by pixel.
#include "render/rect.hpp"
#include "software_canvas.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks Rect in two ways: place_centred's arithmetic alone, then pixels read back from a
// SoftwareCanvas after Draw or Rotate. Expected pixels and counts are worked out by hand from the
// centre, the size and the angle. An angle has to be set before Rotate is called, while Draw must
// come out the same with or without one. The same red is kept twice, as an SDL_Color to draw with
// and as an Rgba to compare with.
constexpr SDL_Color kRed{200, 10, 20, 255};
constexpr Rgba kRedPixel{200, 10, 20, 255};
constexpr Rgba kEmpty{0, 0, 0, 0};

bool same_rect(const SDL_Rect& a, const SDL_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// ---- placement -----------------------------------------------------------

struct Placement {
    // Becomes the test's suffix, so it must be unique within the suite and hold only letters,
    // digits and underscores.
    const char* name;
    int x, y, w, h;
    SDL_Rect expected;
};

class PlacementTest : public ::testing::TestWithParam<Placement> {};

TEST_P(PlacementTest, CentresWithTruncatingDivision)
{
    const Placement& p = GetParam();
    EXPECT_TRUE(same_rect(place_centred(p.x, p.y, p.w, p.h), p.expected));
}

// The corner is centre minus size / 2, with the division rounding toward zero: 100 - 5/2 = 98, and
// 100 - (-5/2) = 102. The size passes through unchanged, even when negative. A corner beyond int
// stops at the limit: INT_MIN - 2 stays INT_MIN, and INT_MAX - (-4/2) stays INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(Placement{"even", 100, 100, 50, 30, {75, 85, 50, 30}},
                      Placement{"odd", 100, 100, 5, 5, {98, 98, 5, 5}},
                      Placement{"negative_size", 100, 100, -5, -5, {102, 102, -5, -5}},
                      Placement{"unit", 0, 0, 1, 1, {0, 0, 1, 1}},
                      Placement{"negative_centre", -10, -10, 4, 3, {-12, -11, 4, 3}},
                      Placement{"saturates_low", INT_MIN, INT_MAX, 4, -4, {INT_MIN, INT_MAX, 4, -4}},
                      Placement{"saturates_high", INT_MAX, INT_MIN, INT_MIN, INT_MAX, {INT_MAX, INT_MIN, INT_MIN, INT_MAX}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Draw ----------------------------------------------------------------

TEST(Draw, FillsExactlyThePlacedRectangle)
{
    SoftwareCanvas canvas(200, 200);
    Rect(canvas.renderer(), 100, 100, 50, 30, kRed).Draw();
    // The count rules out stray or missing pixels; the corners and their outer neighbours then fix
    // the position at columns 75 to 124 and rows 85 to 114.
    EXPECT_EQ(canvas.painted(), 50 * 30);
    for (auto [x, y] : {std::pair{75, 85}, {124, 85}, {75, 114}, {124, 114}})
        EXPECT_EQ(canvas.at(x, y), kRedPixel) << x << "," << y;
    for (auto [x, y] : {std::pair{74, 85}, {125, 85}, {75, 84}, {75, 115}})
        EXPECT_EQ(canvas.at(x, y), kEmpty) << x << "," << y;
}

// 5/2 truncates to 2, so the bar starts at 10 - 2 = 8 and its last column is 8 + 5 - 1 = 12.
TEST(Draw, OddWidthLosesTheHalfPixelOnTheLeft)
{
    SoftwareCanvas canvas(20, 20);
    Rect(canvas.renderer(), 10, 10, 5, 1, kRed).Draw();
    EXPECT_EQ(canvas.at(7, 10), kEmpty);
    EXPECT_EQ(canvas.at(8, 10), kRedPixel);
    EXPECT_EQ(canvas.at(12, 10), kRedPixel);
    EXPECT_EQ(canvas.at(13, 10), kEmpty);
}

TEST(Draw, StoresColourAndAlphaAsGiven)
{
    SoftwareCanvas canvas(20, 20);
    // With blending, an alpha of 40 would darken the colour over the empty canvas; the exact
    // values show that Draw overwrites the pixel.
    Rect(canvas.renderer(), 10, 10, 4, 4, SDL_Color{10, 20, 30, 40}).Draw();
    EXPECT_EQ(canvas.at(10, 10), (Rgba{10, 20, 30, 40}));
}

TEST(Draw, LeavesItsColourForTheNextClear)
{
    SoftwareCanvas canvas(20, 20);
    Rect(canvas.renderer(), 5, 5, 2, 2, SDL_Color{1, 2, 3, 4}).Draw();
    // clear() takes no colour and fills with the renderer's current one. Pixel (19, 19) is far
    // from the 2 x 2 rectangle, so only the clear can have painted it.
    canvas.renderer().clear();
    EXPECT_EQ(canvas.at(19, 19), (Rgba{1, 2, 3, 4}));
}

TEST(Draw, IgnoresTheAngle)
{
    SoftwareCanvas canvas(200, 200);
    Rect rect(canvas.renderer(), 100, 100, 50, 30, kRed);
    rect.Set_Angle(45.0f);
    rect.Draw();
    EXPECT_EQ(canvas.painted(), 50 * 30);
    EXPECT_EQ(canvas.at(75, 85), kRedPixel);
}

// The Renderer that create_window hands back holds no handle: drawing with it
// must touch nothing (the sanitizer build turns any access into a failure).
TEST(Draw, WithoutAHandleDoesNothing)
{
    RendererWrapper closed;
    Rect rect(closed, 10, 10, 4, 4, kRed);
    rect.Set_Angle(30.0f);
    rect.Draw();
    rect.Rotate();
    closed.clear();
    closed.present();
    EXPECT_EQ(closed.get_renderer(), nullptr);
}

// ---- Rotate --------------------------------------------------------------

// Points are given relative to the centre (100, 100) of a 200 x 200 canvas.
struct Turn {
    const char* name;
    int w, h;
    float angle;
    // Points stay a little away from the ideal edge, so that rounding in the rasteriser cannot
    // flip them.
    std::vector<std::pair<int, int>> inside;
    std::vector<std::pair<int, int>> outside;
};

class RotateTest : public ::testing::TestWithParam<Turn> {};

TEST_P(RotateTest, FillsTheTurnedRectangle)
{
    const Turn& t = GetParam();
    SoftwareCanvas canvas(200, 200);
    Rect rect(canvas.renderer(), 100, 100, t.w, t.h, kRed);
    rect.Set_Angle(t.angle);
    rect.Rotate();
    for (auto [dx, dy] : t.inside)
        EXPECT_EQ(canvas.at(100 + dx, 100 + dy), kRedPixel) << "inside " << dx << "," << dy;
    for (auto [dx, dy] : t.outside)
        EXPECT_EQ(canvas.at(100 + dx, 100 + dy), kEmpty) << "outside " << dx << "," << dy;
    // Area is kept, give or take the edge pixels.
    EXPECT_NEAR(canvas.painted(), t.w * t.h, (t.w + t.h) * 2);
}

// At 45 degrees the square's corners lie 20 * sqrt(2), about 28.3, from the centre: (0, 26) is
// inside, while (18, 18) is outside because 18 + 18 exceeds 28.3. At 30 degrees clockwise the
// bar's right end is near (26, 15), y growing downwards, so (22, 12) is on the bar and its mirror
// image (22, -12) is not.
INSTANTIATE_TEST_SUITE_P(
    Angles, RotateTest,
    ::testing::Values(
        Turn{"deg0", 60, 20, 0.0f, {{-29, -9}, {28, 8}, {0, 0}}, {{-32, 0}, {32, 0}, {0, -12}, {0, 12}}},
        Turn{"deg90", 60, 20, 90.0f, {{0, -28}, {0, 28}, {-8, 0}, {8, 0}}, {{-20, 0}, {20, 0}, {0, -32}, {0, 32}}},
        Turn{"deg180", 60, 20, 180.0f, {{-28, -8}, {28, 8}}, {{-32, 0}, {32, 0}, {0, -12}, {0, 12}}},
        // A square at 45 degrees is a diamond: its corners point up, down, left, right.
        Turn{"deg45", 40, 40, 45.0f, {{0, -26}, {0, 26}, {-26, 0}, {26, 0}}, {{-18, -18}, {18, 18}, {-18, 18}, {18, -18}}},
        // Positive angles turn clockwise on screen: the right end of a bar goes down.
        Turn{"clockwise", 60, 6, 30.0f, {{22, 12}, {-22, -12}}, {{22, -12}, {-22, 12}}},
        Turn{"minus90", 60, 20, -90.0f, {{0, -28}, {0, 28}}, {{-20, 0}, {20, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rotate, AtZeroCoversWhatDrawCovers)
{
    SoftwareCanvas drawn(120, 120);
    SoftwareCanvas turned(120, 120);
    Rect(drawn.renderer(), 60, 60, 37, 21, kRed).Draw();
    Rect(turned.renderer(), 60, 60, 37, 21, kRed).Rotate();
    // The budget of 37 + 21 = 58 pixels is one row plus one column of the shape, enough for a
    // shift along two edges but far below its 777 pixels.
    int differing = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (!(drawn.at(x, y) == turned.at(x, y))) ++differing;
    // Rasterisation may differ along an edge, never inside.
    EXPECT_LE(differing, 37 + 21);
    EXPECT_EQ(turned.at(60, 60), kRedPixel);
}

TEST(Rotate, SetsTheDrawColourLikeDraw)
{
    SoftwareCanvas canvas(20, 20);
    Rect(canvas.renderer(), 5, 5, 2, 2, SDL_Color{9, 8, 7, 6}).Rotate();
    canvas.renderer().clear();
    EXPECT_EQ(canvas.at(19, 19), (Rgba{9, 8, 7, 6}));
}

TEST(Rotate, PassesTheAlphaOn)
{
    // SDL blends untextured geometry, so a translucent colour lands
    // weighted by its alpha, and the alpha itself reaches the canvas.
    SoftwareCanvas canvas(40, 40);
    // 51 is a fifth of 255, so over transparent black 200, 100, 50 become 40, 20, 10, and the
    // alpha stays 51.
    Rect(canvas.renderer(), 20, 20, 10, 10, SDL_Color{200, 100, 50, 51}).Rotate();
    EXPECT_EQ(canvas.at(20, 20), (Rgba{40, 20, 10, 51}));
}

class NotFiniteAngle : public ::testing::TestWithParam<float> {};

TEST_P(NotFiniteAngle, DrawsNothing)
{
    SoftwareCanvas canvas(50, 50);
    Rect rect(canvas.renderer(), 25, 25, 20, 20, kRed);
    // The 20 x 20 square would fit on the canvas at any finite angle, so an empty canvas can only
    // mean that the angle was rejected.
    rect.Set_Angle(GetParam());
    rect.Rotate();
    EXPECT_EQ(canvas.painted(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, NotFiniteAngle,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()));

TEST(Rotate, EmptySizeDrawsNothing)
{
    SoftwareCanvas canvas(50, 50);
    // All four sizes share one canvas without a wipe, so a pixel painted by any of them is still
    // there for the single check at the end.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-10, 10}, {10, -10}}) {
        Rect rect(canvas.renderer(), 25, 25, w, h, kRed);
        rect.Set_Angle(30.0f);
        rect.Rotate();
    }
    EXPECT_EQ(canvas.painted(), 0);
}

}  // namespace

// ---- rectangles far beyond the target -------------------------------------

struct Far {
    const char* name;
    int x, y, w, h;
    float angle;
    int painted;  // pixels of the 48 x 48 canvas
};

class FarTest : public ::testing::TestWithParam<Far> {};

// These once overflowed inside SDL: Draw crashed, Rotate painted stray triangles.
TEST_P(FarTest, DrawsOnlyWhatShows)
{
    const Far& f = GetParam();
    // Each pass gets a fresh canvas, and both methods must reach the same exact count; this works
    // because every case has angle 0.
    for (const bool turned : {false, true}) {
        SoftwareCanvas canvas(48, 48);
        Rect rect(canvas.renderer(), f.x, f.y, f.w, f.h, kRed);
        rect.Set_Angle(f.angle);
        turned ? rect.Rotate() : rect.Draw();
        EXPECT_EQ(canvas.painted(), f.painted) << (turned ? "Rotate" : "Draw");
    }
}

// Edges follow from the placed corner plus the size. In left_part_from_far_left the left edge is
// -2^31 + 25 and the width 2^31 - 2, so the right edge is 23 and columns 0 to 22 show. In
// huge_left_edge_on_canvas the same sum ends at 0, which is exclusive, so nothing shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarTest,
    ::testing::Values(Far{"bottom_edge_overflows", 38, INT_MAX - 1, 65, 1 << 30, 0.0f, 0},
                      Far{"far_left", INT_MIN + 1, 2, 80, 8, 0.0f, 0},
                      Far{"covers_everything", 24, 24, INT_MAX, INT_MAX, 0.0f, 48 * 48},
                      Far{"huge_left_edge_on_canvas", INT_MIN / 2, 24, INT_MAX, 10, 0.0f, 0},
                      Far{"left_part_from_far_left", -(1 << 30) + 24, 24, INT_MAX - 1, 48, 0.0f, 23 * 48}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rotate, FarLeftAtAnAngleLeavesNoStrayTriangles)
{
    SoftwareCanvas canvas(48, 48);
    Rect rect(canvas.renderer(), INT_MIN + 1, 2, 80, 8, kRed);
    // The angle exceeds a full turn. Whatever it is, the shape reaches only about 40 pixels from a
    // centre some 2^31 to the left, so the canvas must stay empty.
    rect.Set_Angle(682.1f);
    rect.Rotate();
    EXPECT_EQ(canvas.painted(), 0);
}

TEST(Rotate, HugeSquareAtFortyFiveCoversTheCanvas)
{
    SoftwareCanvas canvas(48, 48);
    // The nearest edge of the turned square is half a side, 2^29 pixels, from the centre, so the
    // whole canvas lies deep inside it.
    Rect rect(canvas.renderer(), 24, 24, 1 << 30, 1 << 30, kRed);
    rect.Set_Angle(45.0f);
    rect.Rotate();
    EXPECT_EQ(canvas.painted(), 48 * 48);
}
