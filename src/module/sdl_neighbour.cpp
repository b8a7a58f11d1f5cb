// The check for PySDL2's SDL, against kadrix's own.
#include "module/sdl_neighbour.hpp"

#include "module/sdl_library.hpp"

#include <pybind11/pybind11.h>

#include <cstdint>

namespace py = pybind11;

namespace {

bool checked = false;

// The handle of PySDL2's SDL and its file, from PySDL2's own loader
// object; false when PySDL2 has no SDL loaded or does not say.
bool pysdl2_library(PyObject* dll_module, void*& handle, py::object& file)
{
    try {
        const py::object loader = py::reinterpret_borrow<py::object>(dll_module).attr("dll");
        handle = reinterpret_cast<void*>(loader.attr("_dll").attr("_handle").cast<std::uintptr_t>());
        file = py::str(loader.attr("libfile"));
        return true;
    } catch (const py::error_already_set&) {
        return false;  // another version of PySDL2 keeps it elsewhere
    } catch (const py::cast_error&) {
        return false;
    }
}

}  // namespace

void warn_if_pysdl2_uses_another_sdl()
{
    if (checked) return;
    PyObject* const dll_module = PyDict_GetItemString(PyImport_GetModuleDict(), "sdl2.dll");
    if (!dll_module) return;
    checked = true;
    void* theirs = nullptr;
    py::object their_file;
    if (!pysdl2_library(dll_module, theirs, their_file)) return;
    if (theirs == sdl_library_handle()) return;
    const py::object ours =
        py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(sdl_library_file().c_str()));
    if (!ours) throw py::error_already_set();
    const py::object variable = py::module_::import("os").attr("environ").attr("get")(
        "PYSDL2_DLL_PATH", "nie ustawiona");
    const py::str text = py::str(
        "kadrix i PySDL2 używają dwóch osobnych bibliotek SDL: kadrix pliku {}, a PySDL2 "
        "pliku {} (PYSDL2_DLL_PATH: {}). Dlatego kadrix.Input nie zobaczy zdarzeń PySDL2.")
        .format(ours, their_file, variable);
    py::module_::import("warnings").attr("warn")(text, py::handle(PyExc_UserWarning), 2);
}
