// The state that every thread of the process shares and that a fork or the
// script's end changes, in one place: SDL's turn, the script's stage with
// the gate to the interpreter lock, and the mark of a child forked from an
// SDL user. Every other file asks this one; SdlTurn takes turns through it,
// and the script's end (script_end.cpp) drives its stages in order.
// NOTE: once the interpreter finalizes, any thread other than the one
// finalizing that takes the interpreter lock is ended in the middle of what
// it was doing (a window's teardown, a held turn), and a forced unwind
// through kadrix's frames aborts the process. So the script's end closes
// the other threads' windows while Python can still serve them and lets
// their threads back into Python; then it keeps SDL's turn for the rest of
// the process. From then on no other thread enters SDL through kadrix, and
// a thread still waiting inside kadrix is refused the interpreter lock: it
// stays out of Python's way until the process is gone.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <exception>
#include <utility>

namespace process_state {

// ---- SDL's turn (see SdlTurn) ----------------------------------------------

// The turn of this process: a forked child's differs from its parent's.
using TurnId = const void*;

// Takes the turn if it is free, or held by this thread already.
TurnId try_take_turn() noexcept;
// The same, waiting at most `limit`; nullptr when the limit passed first.
TurnId take_turn_within(std::chrono::milliseconds limit) noexcept;
// Gives back a turn taken above, unless it was the parent's before a fork.
void give_turn_back(TurnId turn) noexcept;

// True in a process forked while its parent used SDL's video, or while
// another thread of the parent was inside SDL: the display connection and
// SDL's own locks are the parent's, and kadrix leaves them alone.
bool inherited_from_parent() noexcept;

// ---- the script's end ------------------------------------------------------

// The exit handler's first step: from now on windows of other threads close.
void begin_script_end();
// Its last: waits at most `limit` for the threads on their way to the
// interpreter lock, and then refuses it to every thread but this one.
void finish_script_end(std::chrono::milliseconds limit);

// True once the script's exit handlers run, on any thread but the one
// running them, and on every thread once the interpreter finalizes (after
// the exit handlers): windows close at once and no new one opens there.
// Needs no interpreter lock.
bool script_ended_for_this_thread();

// Takes the interpreter lock back for `state`, as PyEval_RestoreThread
// does, unless the script's end is done and this is not the thread that
// ran it: then it returns false, and the thread must not run Python again.
bool retake_interpreter_lock(PyThreadState* state);

// ---- forks -----------------------------------------------------------------

// In a child that fork() made: a new state in place of the parent's, in one
// step. The child has only the thread that forked; a held turn, a thread on
// its way to the interpreter lock, a gate held at the fork: all were the
// parent's other threads', not the child's to wait for. The mark carries
// over, set here too when the parent's video ran, and so does the script's
// stage with the thread that ends it.
void renew_after_fork(bool parent_video_ran) noexcept;

}  // namespace process_state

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

// A binding's body, for a thread that the C library ends inside it: glibc's
// pthread_exit and a cancellation end a thread by a forced unwind, as Python
// 3.13 does to a daemon thread that wants the interpreter lock once it
// finalizes. Its cleanups run here as in any unwind; then the thread stays
// here, as one refused the interpreter lock does.
// NOTE: past this point the unwind would meet the binding layer's catch-all,
// which the wheels' C++ runtime (LLVM's libc++abi) enters for it and does
// not rethrow: glibc then aborts the process ("exception not rethrown").
// The unwind shows as an exception that std::current_exception cannot
// hold, in either C++ runtime; the module's own exceptions go on as they are.
template <class Result, class... Args>
struct ThreadEndStays {
    Result (*body)(Args...);

    Result operator()(Args... args) const
    {
        try {
            return body(std::forward<Args>(args)...);
        } catch (...) {
            if (!std::current_exception()) outlive_the_interpreter();
            throw;
        }
    }
};

template <class Result, class... Args>
ThreadEndStays<Result, Args...> thread_end_stays(Result (*body)(Args...))
{
    return {body};
}
