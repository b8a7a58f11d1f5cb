// The process-wide state behind SDL's turn and the script's end.
#include "module/process_state.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace process_state {

namespace {

enum class Stage { running, ending, ended };

struct State {
    // Guards every SDL call that kadrix makes from Python: SDL's video and
    // its event queue belong to one thread at a time, and the display
    // watch's bookkeeping with them. The thread holding it may take it
    // again (a window opened from a signal handler during another's wait).
    std::recursive_timed_mutex turn;
    // How many times the turn is taken now, nested takes included.
    std::atomic<int> turn_taken{0};

    // Guards the three below and the stage's changes: the thread that ends
    // the script, and how many threads are on their way to the interpreter
    // lock.
    std::mutex gate;
    std::condition_variable gate_passed;
    std::thread::id ending_thread;
    int on_the_way = 0;
    // Read without the gate by windows' waits, which need no interpreter lock.
    std::atomic<Stage> stage{Stage::running};

    // Set in a forked child, for good: see inherited_from_parent().
    bool inherited = false;
};

// NOTE: never destroyed: a daemon thread may still wait on its locks as the
// process exits. A forked child gets a new one; the parent's stays as it
// is, since a lock held at the fork cannot be destroyed.
State* state = std::make_unique<State>().release();

}  // namespace

TurnId try_take_turn() noexcept
{
    if (!state->turn.try_lock()) return nullptr;
    ++state->turn_taken;
    return state;
}

TurnId take_turn_within(std::chrono::milliseconds limit) noexcept
{
    if (!state->turn.try_lock_for(limit)) return nullptr;
    ++state->turn_taken;
    return state;
}

void give_turn_back(TurnId turn) noexcept
{
    if (turn != state) return;
    --state->turn_taken;
    state->turn.unlock();
}

bool inherited_from_parent() noexcept
{
    return state->inherited;
}

void begin_script_end()
{
    const std::lock_guard<std::mutex> lock(state->gate);
    state->stage = Stage::ending;
    state->ending_thread = std::this_thread::get_id();
}

void finish_script_end(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(state->gate);
    state->gate_passed.wait_for(lock, limit, [] { return state->on_the_way == 0; });
    state->stage = Stage::ended;
}

bool script_ended_for_this_thread()
{
    // Past the exit handlers, the interpreter takes itself apart: a window
    // from a destructor then would wait on a half-gone Python.
    if (Py_IsFinalizing()) return true;
    if (state->stage.load() == Stage::running) return false;
    const std::lock_guard<std::mutex> lock(state->gate);
    return state->ending_thread != std::this_thread::get_id();
}

bool retake_interpreter_lock(PyThreadState* thread_state)
{
    {
        const std::lock_guard<std::mutex> lock(state->gate);
        if (state->stage.load() == Stage::ended &&
            std::this_thread::get_id() != state->ending_thread) {
            return false;
        }
        ++state->on_the_way;
    }
    PyEval_RestoreThread(thread_state);
    {
        const std::lock_guard<std::mutex> lock(state->gate);
        --state->on_the_way;
    }
    state->gate_passed.notify_all();
    return true;
}

void renew_after_fork(bool parent_video_ran) noexcept
{
    State* const fresh = std::make_unique<State>().release();
    // NOTE: the mark goes down the generations: a grandchild's SDL state is
    // the same copy of the first parent's, even where SDL never started
    // here (a parent forked during a window's start-up).
    fresh->inherited = state->inherited || state->turn_taken.load() > 0 || parent_video_ran;
    // A child forked as the script ends is past that stage too: its copy of
    // the interpreter runs the same exit handlers.
    fresh->stage = state->stage.load();
    fresh->ending_thread = state->ending_thread;
    state = fresh;
}

}  // namespace process_state

ReleasedLock::~ReleasedLock()
{
    if (state_ != nullptr && !retake()) outlive_the_interpreter();
}

bool ReleasedLock::retake()
{
    if (!process_state::retake_interpreter_lock(state_)) return false;
    state_ = nullptr;
    return true;
}

void outlive_the_interpreter()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
