// SdlTurn: the one lock over kadrix's use of SDL, waited for as the
// interpreter's own blocking calls wait.
#include "module/sdl_turn.hpp"

#include "module/inside_sdl.hpp"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

// How often a waiting thread looks for signals, as a window's wait does.
constexpr std::chrono::milliseconds kSignalCheck{16};

}  // namespace

SdlTurn::SdlTurn()
{
    held = process_state::try_take_turn();
    if (held != nullptr) return;
    // A function that SDL runs holds SDL's lock over every thread's events
    // (and a filter, over SDL's queue), which the turn's holder may be
    // waiting for: it never waits here.
    inside_sdl = inside_sdl_code();
    if (inside_sdl) return;
    while (held == nullptr) {
        {
            ReleasedLock unlocked;
            held = process_state::take_turn_within(kSignalCheck);
            if (!unlocked.retake()) {
                // The script ended meanwhile: no turn to hold any more.
                process_state::give_turn_back(held);
                outlive_the_interpreter();
            }
        }
        if (held != nullptr) return;
        if (process_state::script_ended_for_this_thread()) return;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

SdlTurn::~SdlTurn()
{
    process_state::give_turn_back(held);
}

bool SdlTurn::keep(std::chrono::milliseconds limit)
{
    return process_state::take_turn_within(limit) != nullptr;
}
