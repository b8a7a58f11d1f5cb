// create_window: opens a centred window, shows one frame and waits for quit.
// NOTE: blocks until SDL reports a quit request or `next` says otherwise.
#pragma once

#include "render/error_stream.hpp"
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

// What the window's wait does next, asked once per pass.
enum class Wait {
    go_on,
    close,  // the window closes now, as when the user closes it
    leave,  // SDL is touched no more: the window, its renderer and SDL stay
};
using WaitCheck = std::function<Wait()>;

// Where the call runs, as only the caller can tell.
struct Caller {
    bool main_thread = true;  // on Python's main thread (in a forked child, the one that forked)
    // In a child forked while its parent used SDL: its display connection
    // and SDL's own state are the parent's.
    bool forked_from_sdl_user = false;
    // Called from a function that SDL itself runs (an event watch or filter)
    // while another thread's call holds SDL's turn.
    bool inside_sdl = false;
    // Python takes itself apart (a __del__ as it clears the modules): a
    // window's wait would run on a half-gone interpreter, so none opens.
    bool interpreter_finalizing = false;
};

// Returns a Renderer whose window is already gone (it holds no live handle),
// or null after an SDL start-up failure, or after the wait was told to end.
// A failure's message goes to `failure` when one is given, for the caller
// to deliver, else straight to standard error.
std::shared_ptr<RendererWrapper> create_window(int width, int height, int r, int g, int b,
                                               const std::string& title,
                                               const Caller& caller = {},
                                               const WaitCheck& next = {},
                                               ConsoleMessage* failure = nullptr);
