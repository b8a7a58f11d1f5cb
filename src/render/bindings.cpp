// Python bindings of the window and drawing subsystem.
#include "module/error_output.hpp"
#include "module/number_casters.hpp"
#include "module/registration.hpp"
#include "module/process_state.hpp"
#include "module/sdl_neighbour.hpp"
#include "module/sdl_turn.hpp"
#include "module/immutable.hpp"
#include "module/interpreter.hpp"
#include "module/uninitialised.hpp"
#include "render/color_caster.hpp"
#include "render/rect.hpp"
#include "render/renderer_wrapper.hpp"
#include "render/window.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

// The last step of the interpreter's finalization, just before the process
// exits: a window of another thread still at work in SDL then (the script's
// end waited for it in vain) gets its turn's end first, since the process's
// exit finalizes SDL's libraries under it. Waits a minute at most, as the
// script's end does.
void wait_for_sdl_calls()
{
    SdlTurn::keep(std::chrono::seconds(60));
}

}  // namespace

void bind_renderer(py::module_& m)
{
    using Shared = std::shared_ptr<RendererWrapper>;
    const auto renderer = py::class_<RendererWrapper, Shared>(m, "Renderer")
        .def("clear", &RendererWrapper::clear)
        .def("present", &RendererWrapper::present);
    refuse_uninitialised(renderer);
    make_immutable(renderer);
}

void bind_rect(py::module_& m)
{
    // The Rect draws through its renderer, so the Renderer lives as long as it does.
    const auto rect = py::class_<Rect>(m, "Rect")
        .def(py::init([](RendererWrapper& renderer, Int x, Int y, Int w, Int h, SDL_Color color) {
                 return Rect(renderer, x, y, w, h, color);
             }),
             "Tworzy nowy prostokąt", py::keep_alive<1, 2>())
        .def("Set_Angle", [](Rect& rect, Float angle) { rect.Set_Angle(angle); },
             "Ustawia kąt obrotu")
        .def("Draw", &Rect::Draw, "Rysuje prostokąt")
        .def("Rotate", &Rect::Rotate, "Obraca prostokąt");
    refuse_uninitialised(rect);
    make_immutable(rect);
}

void bind_window(py::module_& m)
{
    Py_AtExit(&wait_for_sdl_calls);
    m.def(
        "create_window",
        thread_end_stays(+[](Int width, Int height, Int r, Int g, Int b,
                             const std::string& title) -> std::shared_ptr<RendererWrapper> {
            // A window opened as the script ends would only close again;
            // nor does this thread wait for a turn that stays with the end.
            // Once Python finalizes, only the thread that ended the script
            // runs, and it is told why no window opens.
            const bool finalizing = Py_IsFinalizing() != 0;
            if (!finalizing && process_state::script_ended_for_this_thread()) return nullptr;
            if (!finalizing) warn_if_pysdl2_uses_another_sdl();
            // Descriptor 2 as the call found it, for a failure's message.
            const ErrorStream standard_error;
            ConsoleMessage failure;
            // NOTE: on the heap rather than in a std::optional, whose
            // destructor GCC 12 takes for a read of an unset turn
            // (-Wmaybe-uninitialized).
            auto turn = std::make_unique<SdlTurn>();
            if (turn->refused_inside_sdl()) {
                // Called by SDL while another thread's call holds the turn:
                // SDL is not touched.
                turn.reset();
                Caller inside{on_python_main_thread(), false, true};
                create_window(width, height, r, g, b, title, inside, {}, &failure);
                if (!deliver_message(failure, standard_error)) throw py::error_already_set();
                return nullptr;
            }
            if (!turn->taken() || (!finalizing && process_state::script_ended_for_this_thread())) {
                return nullptr;
            }
            const Caller caller{on_python_main_thread(), process_state::inherited_from_parent(),
                                false, finalizing};
            bool interrupted = false;
            bool refused = false;
            std::shared_ptr<RendererWrapper> renderer;
            {
                // Other threads run while the window waits; the interpreter
                // lock comes back once a pass, for Python's signal handlers
                // (Ctrl+C reaches us only through them). As the script ends,
                // another thread's window closes; after that, its thread
                // leaves SDL as it is and stays out of the interpreter's way.
                ReleasedLock unlocked;
                renderer = create_window(width, height, r, g, b, title, caller, [&] {
                    if (!unlocked.retake()) {
                        refused = true;
                        return Wait::leave;
                    }
                    interrupted = PyErr_CheckSignals() != 0;
                    unlocked.release();
                    // A signal handler may have forked: this is the child.
                    if (process_state::inherited_from_parent()) return Wait::leave;
                    if (interrupted || process_state::script_ended_for_this_thread()) return Wait::close;
                    return Wait::go_on;
                }, &failure);
                if (refused || !unlocked.retake()) {
                    // No Python is left to write through.
                    standard_error.write_message(failure);
                    turn.reset();
                    outlive_the_interpreter();
                }
            }
            // The message is written with the turn given back: the script's
            // stream may wait, or call kadrix itself.
            turn.reset();
            if (interrupted || !deliver_message(failure, standard_error)) {
                throw py::error_already_set();
            }
            return renderer;
        }),
        "Funkcja tworząca okno", py::arg("width"), py::arg("height"), py::arg("r"),
        py::arg("g"), py::arg("b"), py::arg("title"));
}
