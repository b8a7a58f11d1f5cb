// Where windows work on the main thread alone (macOS), create_window from
// another thread says why and returns null, without starting SDL; on the
// main thread it goes on to SDL as ever. (SDL's dummy driver, which needs no
// display, has no renderer: there the call fails later, for that reason.)
#include "render/window.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Windows-1250, as kadrix writes its own texts into a pipe or a file.
constexpr const char* kReason =
    " SDL: Na macOS okna i zdarzenia SDL dzia\xB3" "aj\xB9 tylko w g\xB3\xF3wnym w\xB9tku procesu; "
    "wywo\xB3uj create_window z g\xB3\xF3wnego w\xB9tku\n";

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class UiThreadRule : public testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

}  // namespace

TEST_F(UiThreadRule, AnotherThreadIsRefusedWithAReasonAndSdlStaysIdle)
{
    std::shared_ptr<RendererWrapper> renderer;
    Uint32 running = 1;
    testing::internal::CaptureStderr();
    std::thread([&] {
        renderer = create_window(64, 48, 0, 0, 0, "okno");
        running = SDL_WasInit(0);
    }).join();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(renderer, nullptr);
    EXPECT_EQ(running, 0u);
    EXPECT_TRUE(ends_with(message, kReason)) << message;
    EXPECT_EQ(message.rfind("Nie mo", 0), 0u) << message;
}

TEST_F(UiThreadRule, TheMainThreadGoesOnToSdl)
{
    testing::internal::CaptureStderr();
    create_window(64, 48, 0, 0, 0, "okno", {}, [] { return Wait::close; });
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ends_with(message, kReason)) << message;
    EXPECT_TRUE(ends_with(message, "Couldn't find matching render driver\n")) << message;
    EXPECT_EQ(SDL_WasInit(0), 0u);
}
