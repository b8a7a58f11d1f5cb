// The script's end, as the threads that wait inside kadrix see it.
// NOTE: once the script's exit handlers have run, the interpreter finalizes,
// and any other thread that takes the interpreter lock after that is ended
// in the middle of what it was doing: a window's teardown, a held turn.
// Threads waiting in kadrix with the lock released take it back here
// instead; from the script's end on, this refuses them, and they finish
// their SDL work without Python and then stay out of its way.
#pragma once

#include <pybind11/pybind11.h>

// Registers the exit handler that marks the script's end. Once, at import.
void watch_script_end();

// Takes the interpreter lock back for `state`, as PyEval_RestoreThread
// does, unless the script has ended and this is not the thread ending it:
// then it returns false, and the thread must not run Python again.
bool retake_interpreter_lock(PyThreadState* state);

// The interpreter lock let go for a wait, and taken back when the scope
// ends or with retake(). A thread refused at the scope's end stays there.
class ReleasedLock {
public:
    ReleasedLock() : state_(PyEval_SaveThread()) {}
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;
    ~ReleasedLock();

    // Takes the lock back; false, without it, once the script has ended.
    bool retake();
    // Lets it go again after a retake.
    void release() { state_ = PyEval_SaveThread(); }

private:
    PyThreadState* state_;
};

// For a thread refused above, once it has let go of everything it held: it
// stays here until the process is gone.
[[noreturn]] void outlive_the_interpreter();
