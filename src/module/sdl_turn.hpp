// SdlTurn: kadrix's own SDL calls take turns, one thread at a time.
// NOTE: a window's wait holds the turn with the interpreter lock released,
// so other Python threads run meanwhile; those that call into SDL through
// kadrix (create_window, Input.update) wait here until the window closes.
// The thread holding the turn may take it again (a window opened from a
// signal handler during another window's wait).
#pragma once

#include "module/process_state.hpp"

#include <chrono>

class SdlTurn {
public:
    // Waits for the turn, with the interpreter lock released while it
    // waits. Called with the interpreter lock held; a signal handler's
    // exception (Ctrl+C in the main thread) ends the wait and is thrown as
    // pybind11::error_already_set, without the turn. Once the script has
    // ended (for this thread), the turn stays with the end: the wait ends
    // without it, and taken() says so. Inside a function that SDL runs (an
    // event watch or filter), it never waits: with the turn held by another
    // thread, it ends at once without it, and refused_inside_sdl() says so.
    SdlTurn();
    SdlTurn(const SdlTurn&) = delete;
    SdlTurn& operator=(const SdlTurn&) = delete;
    // Lets go of the turn; in a forked child, of nothing: the turn taken
    // was the parent's.
    ~SdlTurn();

    bool taken() const noexcept { return held != nullptr; }
    bool refused_inside_sdl() const noexcept { return inside_sdl; }

    // Takes the turn for good, for the rest of the process, waiting at most
    // `limit` for it; the caller may still take it again as above. Called
    // without the interpreter lock. False when the limit passed first.
    static bool keep(std::chrono::milliseconds limit);

private:
    process_state::TurnId held = nullptr;
    bool inside_sdl = false;
};
