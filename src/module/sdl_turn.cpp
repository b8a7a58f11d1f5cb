// SdlTurn: the one lock over kadrix's use of SDL.
#include "module/sdl_turn.hpp"

#include "module/script_end.hpp"

#include <pybind11/pybind11.h>

#include <chrono>
#include <mutex>

namespace py = pybind11;

namespace {

// Guards every SDL call that kadrix makes from Python: SDL's video and its
// event queue belong to one thread at a time, and the display watch's
// bookkeeping with them.
std::recursive_timed_mutex turn;

// How often a waiting thread looks for signals, as a window's wait does.
constexpr std::chrono::milliseconds kSignalCheck{16};

}  // namespace

SdlTurn::SdlTurn()
{
    if (turn.try_lock()) return;
    for (;;) {
        bool taken = false;
        {
            ReleasedLock unlocked;
            taken = turn.try_lock_for(kSignalCheck);
            if (!unlocked.retake()) {
                // The script ended meanwhile: no turn to hold any more.
                if (taken) turn.unlock();
                outlive_the_interpreter();
            }
        }
        if (taken) return;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

SdlTurn::~SdlTurn()
{
    turn.unlock();
}
