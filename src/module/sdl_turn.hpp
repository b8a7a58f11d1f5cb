// SdlTurn: kadrix's own SDL calls take turns, one thread at a time.
// NOTE: a window's wait holds the turn with the interpreter lock released,
// so other Python threads run meanwhile; those that call into SDL through
// kadrix (create_window, Input.update) wait here until the window closes.
// The thread holding the turn may take it again (a window opened from a
// signal handler during another window's wait).
#pragma once

class SdlTurn {
public:
    // Waits for the turn, with the interpreter lock released while it
    // waits. Called with the interpreter lock held; a signal handler's
    // exception (Ctrl+C in the main thread) ends the wait and is thrown as
    // pybind11::error_already_set, without the turn.
    SdlTurn();
    SdlTurn(const SdlTurn&) = delete;
    SdlTurn& operator=(const SdlTurn&) = delete;
    ~SdlTurn();
};
