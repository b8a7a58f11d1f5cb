// Python bindings of the window and drawing subsystem.
#include "module/registration.hpp"
#include "render/color_caster.hpp"
#include "render/rect.hpp"
#include "render/renderer_wrapper.hpp"
#include "render/window.hpp"

#include <memory>
#include <string>

namespace py = pybind11;

void bind_renderer(py::module_& m)
{
    py::class_<RendererWrapper, std::shared_ptr<RendererWrapper>>(m, "Renderer")
        .def("clear", &RendererWrapper::clear)
        .def("present", &RendererWrapper::present);
}

void bind_rect(py::module_& m)
{
    // The Rect draws through its renderer, so the Renderer lives as long as it does.
    py::class_<Rect>(m, "Rect")
        .def(py::init<RendererWrapper&, int, int, int, int, SDL_Color>(), "Tworzy nowy prostokąt",
             py::keep_alive<1, 2>())
        .def("Set_Angle", &Rect::Set_Angle, "Ustawia kąt obrotu")
        .def("Draw", &Rect::Draw, "Rysuje prostokąt")
        .def("Rotate", &Rect::Rotate, "Obraca prostokąt");
}

void bind_window(py::module_& m)
{
    m.def(
        "create_window",
        [](int width, int height, int r, int g, int b, const std::string& title) {
            // Python owns SIGINT, so Ctrl+C reaches us only through this check.
            bool interrupted = false;
            auto renderer = create_window(width, height, r, g, b, title, [&interrupted] {
                interrupted = PyErr_CheckSignals() != 0;
                return interrupted;
            });
            if (interrupted) throw py::error_already_set();
            return renderer;
        },
        "Funkcja tworząca okno", py::arg("width"), py::arg("height"), py::arg("r"),
        py::arg("g"), py::arg("b"), py::arg("title"));
}
