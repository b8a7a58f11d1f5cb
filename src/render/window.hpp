// create_window: opens a centred window, shows one frame and waits for quit.
// NOTE: blocks until SDL reports a quit request or `stop_requested` says yes.
#pragma once

#include "render/renderer_wrapper.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Titles are cut to this many bytes of UTF-8, at a character's start: X
// refuses a property as long as a whole request (16 MiB on most servers, far
// less on some) and Xlib then ends the process.
constexpr std::size_t kMaxTitleBytes = 4096;

// The title as the window gets it: up to its first NUL, cut to kMaxTitleBytes.
std::string window_title(const std::string& title);

// Asked once per pass of the window loop; true ends the loop at once.
using StopCheck = std::function<bool()>;

// Returns a Renderer whose window is already gone (it holds no live handle),
// or null after an SDL start-up failure, which is reported on stderr.
std::shared_ptr<RendererWrapper> create_window(int width, int height, int r, int g, int b,
                                               const std::string& title,
                                               const StopCheck& stop_requested = {});
