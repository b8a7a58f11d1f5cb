// SdlTurn: the one lock over kadrix's use of SDL.
#include "module/sdl_turn.hpp"

#include "module/script_end.hpp"

#include <SDL.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace py = pybind11;

namespace {

using Turn = std::recursive_timed_mutex;

// Guards every SDL call that kadrix makes from Python: SDL's video and its
// event queue belong to one thread at a time, and the display watch's
// bookkeeping with them.
// NOTE: never destroyed: a daemon thread may still wait for it as the
// process exits. In a forked child a new one takes its place.
Turn* turn = std::make_unique<Turn>().release();

// How many times the turn is taken now, nested takes included.
std::atomic<int> taken_times{0};

// Set in a forked child, for good: see SdlTurn::inherited_from_parent().
bool inherited = false;

// How often a waiting thread looks for signals, as a window's wait does.
constexpr std::chrono::milliseconds kSignalCheck{16};

}  // namespace

SdlTurn::SdlTurn()
{
    if (turn->try_lock()) {
        held = turn;
        ++taken_times;
        return;
    }
    for (;;) {
        bool taken = false;
        {
            ReleasedLock unlocked;
            taken = turn->try_lock_for(kSignalCheck);
            if (!unlocked.retake()) {
                // The script ended meanwhile: no turn to hold any more.
                if (taken) turn->unlock();
                outlive_the_interpreter();
            }
        }
        if (taken) {
            held = turn;
            ++taken_times;
            return;
        }
        if (script_ended_for_this_thread()) return;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

SdlTurn::~SdlTurn()
{
    if (held != turn) return;
    --taken_times;
    turn->unlock();
}

bool SdlTurn::keep(std::chrono::milliseconds limit)
{
    if (!turn->try_lock_for(limit)) return false;
    ++taken_times;
    return true;
}

void SdlTurn::start_afresh_after_fork()
{
    // NOTE: a turn held at the fork belongs to a thread the child does not
    // have, and may never be unlocked: the mutex is left as it is (it
    // cannot be destroyed while locked).
    // NOTE: the mark goes down the generations: a grandchild's SDL state is
    // the same copy of the first parent's, even where SDL never started
    // here (a parent forked during a window's start-up).
    inherited = inherited || taken_times.load() > 0 || SDL_WasInit(SDL_INIT_VIDEO) != 0;
    turn = std::make_unique<Turn>().release();
    taken_times = 0;
}

bool SdlTurn::inherited_from_parent()
{
    return inherited;
}
