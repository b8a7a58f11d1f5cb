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

constexpr const char* kReason =
    " SDL: On macOS, SDL's windows and events work on the process's main thread only; call "
    "create_window from the main thread\n";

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
