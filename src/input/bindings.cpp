// Python bindings of the input subsystem.
#include "input/input.hpp"
#include "module/registration.hpp"

namespace py = pybind11;

void bind_input(py::module_& m)
{
    py::class_<Input>(m, "Input")
        .def(py::init<>())
        .def("update", &Input::update, "Aktualizuje stan wejścia")
        .def("is_key_pressed", &Input::is_key_pressed, "Sprawdza, czy klawisz jest wciśnięty",
             py::arg("key"))
        .def("get_mouse_x", &Input::get_mouse_x, "Zwraca pozycję X myszy")
        .def("get_mouse_y", &Input::get_mouse_y, "Zwraca pozycję Y myszy");
}
