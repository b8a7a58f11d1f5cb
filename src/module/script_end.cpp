// The script's end: the exit handler and the lock it guards.
#include "module/script_end.hpp"

#include "module/sdl_turn.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace {

enum class Stage { running, ending, ended };

// Guards the three below and the stage's changes: the thread that ends the
// script, and how many threads are on their way to the interpreter lock.
// Never destroyed, as SDL's turn; replaced in a forked child.
std::mutex* gate = std::make_unique<std::mutex>().release();
std::condition_variable gate_passed;
std::thread::id ending_thread;
int on_the_way = 0;

// Read without the gate by windows' waits, which need no interpreter lock.
std::atomic<Stage> stage{Stage::running};

// How long the script's end waits for other threads' windows to close,
// and then for the threads already on their way to the interpreter lock.
// NOTE: a window still starting up closes once it is up; with software GL
// on a slow machine (a Raspberry Pi, an emulated one) that takes many
// seconds, and the process must not end under it. Only a window stuck for
// good (a display that stopped answering) meets the limit.
constexpr std::chrono::seconds kPassLimit{60};

// kadrix's exit handler. Windows of other threads close now, their
// threads come back into Python, and then SDL's turn stays with this thread.
// NOTE: exit handlers registered before `import kadrix` run after this one,
// and may wait for what those threads do next; they can, as the threads are
// back in Python before it finalizes.
void end_script()
{
    {
        const std::lock_guard<std::mutex> lock(*gate);
        stage = Stage::ending;
        ending_thread = std::this_thread::get_id();
    }
    PyThreadState* const state = PyEval_SaveThread();
    SdlTurn::keep(kPassLimit);
    {
        std::unique_lock<std::mutex> lock(*gate);
        gate_passed.wait_for(lock, kPassLimit, [] { return on_the_way == 0; });
        stage = Stage::ended;
    }
    PyEval_RestoreThread(state);
}

bool ending_thread_is_this() noexcept
{
    const std::lock_guard<std::mutex> lock(*gate);
    return ending_thread == std::this_thread::get_id();
}

}  // namespace

void watch_script_end()
{
    py::module_::import("atexit").attr("register")(py::cpp_function(&end_script));
}

bool script_ended_for_this_thread()
{
    // Past the exit handlers, the interpreter takes itself apart: a window
    // from a destructor then would wait on a half-gone Python.
    return (stage.load() != Stage::running && !ending_thread_is_this()) || Py_IsFinalizing();
}

bool retake_interpreter_lock(PyThreadState* state)
{
    {
        const std::lock_guard<std::mutex> lock(*gate);
        if (stage.load() == Stage::ended && std::this_thread::get_id() != ending_thread) {
            return false;
        }
        ++on_the_way;
    }
    PyEval_RestoreThread(state);
    {
        const std::lock_guard<std::mutex> lock(*gate);
        --on_the_way;
    }
    gate_passed.notify_all();
    return true;
}

void script_end_after_fork()
{
    // NOTE: as with SDL's turn, a gate held at the fork belongs to a thread
    // the child does not have; a new one takes its place.
    gate = std::make_unique<std::mutex>().release();
    on_the_way = 0;
}

ReleasedLock::~ReleasedLock()
{
    if (state_ != nullptr && !retake()) outlive_the_interpreter();
}

bool ReleasedLock::retake()
{
    if (!retake_interpreter_lock(state_)) return false;
    state_ = nullptr;
    return true;
}

void outlive_the_interpreter()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
