// Python bindings of the input subsystem.
#include "input/input.hpp"
#include "module/number_casters.hpp"
#include "module/registration.hpp"
#include "module/process_state.hpp"
#include "module/sdl_neighbour.hpp"
#include "module/sdl_turn.hpp"
#include "module/immutable.hpp"
#include "module/interpreter.hpp"
#include "module/uninitialised.hpp"
#include "render/display_watch.hpp"
#include "render/ui_thread.hpp"

#include <optional>

namespace py = pybind11;

void bind_input(py::module_& m)
{
    const auto input = py::class_<Input>(m, "Input")
        .def(py::init<>())
        .def(
            "update",
            thread_end_stays(+[](Input& input) {
                // While another thread's window waits, its events are its own
                // (and from a function that SDL runs, the update is an empty
                // one at once, rather than a wait: see SdlTurn);
                // in a forked child, the parent's queue is the parent's; on
                // macOS, only the main thread may pump events. Once the
                // script has ended, SDL stays with its end: keys clear.
                if (process_state::script_ended_for_this_thread()) {
                    return input.update(Input::Reading::nothing);
                }
                warn_if_pysdl2_uses_another_sdl();
                std::optional<SdlTurn> turn(std::in_place);
                // After a lost display SDL's pump reads nothing more over the
                // dead connection, and where SDL crashed in it, Xlib's lock may
                // be held for good: the update is an empty one.
                const bool read = turn->taken() && !process_state::inherited_from_parent() &&
                                  ui_works_on_this_thread() && !DisplayWatch::server_gone();
                if (!read) return input.update(Input::Reading::nothing);
                // With the turn here, SDL's video runs for windows of another
                // part of the program (or for kadrix's own, when this thread's
                // window runs the function calling this). SDL's pump reads
                // their X connection, which their own loop reads too, and two
                // threads reading it at once can leave libX11 waiting on it
                // for good. That loop belongs on Python's main thread, as
                // kadrix's windows beside it do; any other thread reads only
                // what is already in the queue.
                const Input::Reading reading = Input::video_runs() && !on_python_main_thread()
                                                   ? Input::Reading::queued
                                                   : Input::Reading::devices;
                // SDL's pump may wait for its event watch lock, which another
                // thread holds while its watch (a Python function) waits for
                // the interpreter lock: the lock is let go meanwhile, as a
                // window's wait lets it go. The state is filled in a copy, so
                // that other threads reading this Input see it whole.
                Input next = input;
                ReleasedLock unlocked;
                next.update(reading);
                if (!unlocked.retake()) {
                    turn.reset();
                    outlive_the_interpreter();
                }
                input = next;
            }),
            "Aktualizuje stan wejścia")
        .def(
            "is_key_pressed", [](const Input& input, Int key) { return input.is_key_pressed(key); },
            "Sprawdza, czy klawisz jest wciśnięty", py::arg("key"))
        .def("get_mouse_x", &Input::get_mouse_x, "Zwraca pozycję X myszy")
        .def("get_mouse_y", &Input::get_mouse_y, "Zwraca pozycję Y myszy");
    refuse_uninitialised(input);
    make_immutable(input);
}
