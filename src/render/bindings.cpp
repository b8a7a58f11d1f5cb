// Python bindings of the window and drawing subsystem.
#include "module/number_casters.hpp"
#include "module/registration.hpp"
#include "module/sdl_turn.hpp"
#include "module/immutable.hpp"
#include "module/uninitialised.hpp"
#include "render/color_caster.hpp"
#include "render/rect.hpp"
#include "render/renderer_wrapper.hpp"
#include "render/window.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace py = pybind11;

namespace {

// A daemon thread's window may outlive the script. Once the interpreter is
// being finalized, taking its lock again would end this thread in the
// middle of SDL's calls, and tearing SDL down would race the process's
// exit; so the window stays as it is until the process is gone.
[[noreturn]] void outlive_the_interpreter()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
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
    m.def(
        "create_window",
        [](Int width, Int height, Int r, Int g, Int b, const std::string& title) {
            const SdlTurn turn;
            bool interrupted = false;
            std::shared_ptr<RendererWrapper> renderer;
            {
                // Other threads run while the window waits; the interpreter
                // lock comes back once a pass, for Python's signal handlers
                // (Ctrl+C reaches us only through them).
                const py::gil_scoped_release unlocked;
                renderer = create_window(width, height, r, g, b, title, [&interrupted] {
                    if (Py_IsFinalizing()) outlive_the_interpreter();
                    const py::gil_scoped_acquire locked;
                    interrupted = PyErr_CheckSignals() != 0;
                    return interrupted;
                });
            }
            if (interrupted) throw py::error_already_set();
            return renderer;
        },
        "Funkcja tworząca okno", py::arg("width"), py::arg("height"), py::arg("r"),
        py::arg("g"), py::arg("b"), py::arg("title"));
}
