// The script's end, as the threads that wait inside kadrix see it.
// NOTE: once the interpreter finalizes, any thread other than the one
// finalizing that takes the interpreter lock is ended in the middle of what
// it was doing (a window's teardown, a held turn), and a forced unwind
// through kadrix's frames aborts the process. So kadrix's exit handler,
// run as the script ends, closes the other threads' windows while Python
// can still serve them (another program's event watches are Python code)
// and lets their threads back into Python; then it keeps SDL's turn for
// the rest of the process. From then on no other thread enters SDL through
// kadrix, and a thread still waiting inside kadrix is refused the
// interpreter lock: it stays out of Python's way until the process is gone.
#pragma once

#include <pybind11/pybind11.h>

// Registers the exit handler that marks the script's end. Once, at import.
void watch_script_end();

// True once the script's exit handlers run, on any thread but the one
// running them, and on every thread once the interpreter finalizes (after
// the exit handlers): windows close at once and no new one opens there.
// Needs no interpreter lock.
bool script_ended_for_this_thread();

// Takes the interpreter lock back for `state`, as PyEval_RestoreThread
// does, unless kadrix's exit handler is done and this is not the thread that
// ran it: then it returns false, and the thread must not run Python again.
bool retake_interpreter_lock(PyThreadState* state);

// In a child that fork() made: no other thread is on its way to the
// interpreter lock.
void script_end_after_fork();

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
