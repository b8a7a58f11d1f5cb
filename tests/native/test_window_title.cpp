// The title a window gets: up to the first NUL, and at most kMaxTitleBytes of
// UTF-8, cut where a character starts.
#include "render/window.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Checks window_title against pairs of a full title and the part that should be shown. The cases
// put the 4096-byte limit on a character's boundary and inside characters of two, three and four
// bytes, and also cover embedded NULs and bytes that are not UTF-8.
struct TitleCase {
    const char* name;
    std::string title;
    std::string shown;
};

class WindowTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleTest, CutsAtTheLimitOnACharacter)
{
    EXPECT_EQ(window_title(GetParam().title), GetParam().shown);
}

std::string repeat(const std::string& piece, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Spelled as bytes, so that the lengths the cases count on do not depend on the source file's
// encoding.
const std::string kTwoByte = "\xC5\xBC";          // ż
const std::string kThreeByte = "\xE2\x82\xAC";    // €
const std::string kFourByte = "\xF0\x9F\x98\x80"; // 😀

// A character that would cross byte 4096 is dropped whole: "a" plus 2047 two-byte characters is
// 4095 bytes, and one more would end at 4097. Stray continuation bytes are stepped over at most
// three times, hence 4093. The s suffix keeps the bytes after a NUL in the input.
INSTANTIATE_TEST_SUITE_P(
    Titles, WindowTitleTest,
    ::testing::Values(
        TitleCase{"Empty", "", ""},
        TitleCase{"Ordinary", "Zażółć gęślą jaźń", "Zażółć gęślą jaźń"},
        TitleCase{"EndsAtNul", "przed\0po"s, "przed"},
        TitleCase{"NulBeforeTheLimit", repeat("a", 10) + "\0"s + repeat("b", 5000),
                  repeat("a", 10)},
        TitleCase{"ExactlyTheLimit", repeat(kTwoByte, 2048), repeat(kTwoByte, 2048)},
        TitleCase{"AsciiOverTheLimit", repeat("x", 5000), repeat("x", 4096)},
        TitleCase{"SecondByteOfTwo", "a" + repeat(kTwoByte, 3000),
                  "a" + repeat(kTwoByte, 2047)},
        TitleCase{"InsideThreeBytes", repeat(kThreeByte, 2000), repeat(kThreeByte, 1365)},
        TitleCase{"FourBytesFitExactly", repeat(kFourByte, 1100), repeat(kFourByte, 1024)},
        TitleCase{"InsideFourBytes", "a" + repeat(kFourByte, 1100),
                  "a" + repeat(kFourByte, 1023)},
        // Not UTF-8 at all: step back no further than a character could reach.
        TitleCase{"OnlyContinuationBytes", repeat("\x80", 5000), repeat("\x80", 4093)}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

}  // namespace
