// The script's end: the exit handler and the lock it guards.
#include "module/script_end.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace {

// Guards the three below: whether the script has ended, the thread that
// ends it, and how many threads are on their way to the interpreter lock.
std::mutex gate;
std::condition_variable gate_passed;
bool script_ended = false;
std::thread::id ending_thread;
int on_the_way = 0;

// How long the script's end waits for the threads already on their way.
constexpr std::chrono::seconds kPassLimit{5};

// The last exit handler before the interpreter finalizes. Threads already
// waiting for the interpreter lock get it once more (a signal check, then
// they let it go); later ones are refused.
void end_script()
{
    {
        const std::lock_guard<std::mutex> lock(gate);
        script_ended = true;
        ending_thread = std::this_thread::get_id();
    }
    PyThreadState* const state = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> lock(gate);
        gate_passed.wait_for(lock, kPassLimit, [] { return on_the_way == 0; });
    }
    PyEval_RestoreThread(state);
}

}  // namespace

void watch_script_end()
{
    // Handlers run last-registered first: registered at import, this runs
    // after the script's own handlers, which may still open windows.
    py::module_::import("atexit").attr("register")(py::cpp_function(&end_script));
}

bool retake_interpreter_lock(PyThreadState* state)
{
    {
        const std::lock_guard<std::mutex> lock(gate);
        if (script_ended && std::this_thread::get_id() != ending_thread) return false;
        ++on_the_way;
    }
    PyEval_RestoreThread(state);
    {
        const std::lock_guard<std::mutex> lock(gate);
        --on_the_way;
    }
    gate_passed.notify_all();
    return true;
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
