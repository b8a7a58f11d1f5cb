// Python bindings of the window and drawing subsystem.
#include "module/number_casters.hpp"
#include "module/registration.hpp"
#include "module/script_end.hpp"
#include "module/sdl_turn.hpp"
#include "module/immutable.hpp"
#include "module/uninitialised.hpp"
#include "render/color_caster.hpp"
#include "render/rect.hpp"
#include "render/renderer_wrapper.hpp"
#include "render/window.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace py = pybind11;

namespace {

// Windows whose wait runs now, in any thread.
std::atomic<int> waiting_windows{0};

// The last step of the interpreter's finalization, just before the process
// exits: a daemon thread's window still open then closes first, since the
// process's exit finalizes SDL's libraries under it. Waits five seconds at
// most.
void close_daemon_windows()
{
    for (int waited_ms = 0; waiting_windows.load() > 0 && waited_ms < 5000; ++waited_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Counts a window's wait in waiting_windows for as long as it lives.
struct CountedWait {
    CountedWait() { ++waiting_windows; }
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;
    ~CountedWait() { --waiting_windows; }
};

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
    Py_AtExit(&close_daemon_windows);
    m.def(
        "create_window",
        [](Int width, Int height, Int r, Int g, Int b, const std::string& title) {
            std::optional<SdlTurn> turn(std::in_place);
            std::optional<CountedWait> counted(std::in_place);
            bool interrupted = false;
            bool script_ended = false;
            std::shared_ptr<RendererWrapper> renderer;
            {
                // Other threads run while the window waits; the interpreter
                // lock comes back once a pass, for Python's signal handlers
                // (Ctrl+C reaches us only through them). Once the script has
                // ended, a daemon thread's window closes instead, and the
                // thread stays out of the interpreter's way.
                ReleasedLock unlocked;
                renderer = create_window(width, height, r, g, b, title, [&] {
                    script_ended = !unlocked.retake();
                    if (script_ended) return true;
                    interrupted = PyErr_CheckSignals() != 0;
                    unlocked.release();
                    return interrupted;
                });
                if (script_ended || !unlocked.retake()) {
                    turn.reset();
                    counted.reset();
                    outlive_the_interpreter();
                }
            }
            if (interrupted) throw py::error_already_set();
            return renderer;
        },
        "Funkcja tworząca okno", py::arg("width"), py::arg("height"), py::arg("r"),
        py::arg("g"), py::arg("b"), py::arg("title"));
}
