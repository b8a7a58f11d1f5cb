// create_window: opens a centred window, shows one frame and waits for quit.
// NOTE: blocks until SDL reports a quit request or `stop_requested` says yes.
#pragma once

#include "render/renderer_wrapper.hpp"

#include <functional>
#include <memory>
#include <string>

// Asked once per pass of the window loop; true ends the loop at once.
using StopCheck = std::function<bool()>;

// Returns a Renderer whose window is already gone (it holds no live handle),
// or null after an SDL start-up failure, which is reported on stderr.
std::shared_ptr<RendererWrapper> create_window(int width, int height, int r, int g, int b,
                                               const std::string& title,
                                               const StopCheck& stop_requested = {});
