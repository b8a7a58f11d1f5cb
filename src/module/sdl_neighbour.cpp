// The check for PySDL2's SDL, against kadrix's own.
#include "module/sdl_neighbour.hpp"

#include "module/sdl_library.hpp"

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace py = pybind11;

namespace {

// Set once the check has its answer; until then each call looks again.
bool checked = false;

// Whether the module table may have gained PySDL2 since the last look: set
// by a watch on the table, so that the calls of a script that never
// imports PySDL2 (Input.update every frame) do not look it up each time.
// NOTE: a watch is a scarce resource (eight per interpreter); without one,
// this stays set and every call looks.
std::atomic<bool> modules_changed{true};
bool watching = false;

int note_modules_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept
{
    modules_changed.store(true, std::memory_order_relaxed);
    return 0;
}

// Called first at import, while the module table surely exists.
void watch_modules() noexcept
{
    static bool tried = false;
    if (tried) return;
    tried = true;
    const int watcher = PyDict_AddWatcher(&note_modules_change);
    if (watcher < 0) {
        PyErr_Clear();
        return;
    }
    if (PyDict_Watch(watcher, PyImport_GetModuleDict()) < 0) {
        PyErr_Clear();
        PyDict_ClearWatcher(watcher);
        PyErr_Clear();
        return;
    }
    watching = true;
}

// The handle of PySDL2's SDL and its file, from PySDL2's own loader
// object; false when PySDL2 has no SDL loaded or does not say.
bool pysdl2_library(const py::object& dll_module, void*& handle, py::object& file)
{
    try {
        const py::object loader = dll_module.attr("dll");
        handle = reinterpret_cast<void*>(loader.attr("_dll").attr("_handle").cast<std::uintptr_t>());
        file = py::str(loader.attr("libfile"));
        return true;
    } catch (const py::error_already_set&) {
        return false;
    } catch (const py::cast_error&) {
        return false;
    }
}

// True while the module is still being imported (on another thread, say):
// its loader may come later.
bool still_importing(const py::object& module) noexcept
{
    PyObject* const import_spec = PyObject_GetAttrString(module.ptr(), "__spec__");
    PyObject* const initializing =
        import_spec != nullptr ? PyObject_GetAttrString(import_spec, "_initializing") : nullptr;
    const bool importing = initializing != nullptr && PyObject_IsTrue(initializing) == 1;
    Py_XDECREF(initializing);
    Py_XDECREF(import_spec);
    PyErr_Clear();
    return importing;
}

// PySDL2's loader module if it is imported, or None. Fails softly: late in
// the interpreter's end there is no module table to look in.
py::object imported_pysdl2_loader()
{
    // NOTE: interned once and kept for the life of the process.
    static PyObject* const name = PyUnicode_InternFromString("sdl2.dll");
    PyObject* const module = name != nullptr ? PyImport_GetModule(name) : nullptr;
    if (module == nullptr) {
        PyErr_Clear();
        return py::none();
    }
    return py::reinterpret_steal<py::object>(module);
}

// The stack level that names the script's line, for a warning raised from
// here: the innermost frame outside the import machinery, which runs the
// module's own import.
int script_stack_level()
{
    int level = 1;
    PyFrameObject* frame = PyEval_GetFrame();  // borrowed
    Py_XINCREF(frame);
    while (frame != nullptr) {
        PyCodeObject* const code = PyFrame_GetCode(frame);
        PyObject* const file = PyObject_GetAttrString(reinterpret_cast<PyObject*>(code), "co_filename");
        const char* const name = file != nullptr && PyUnicode_Check(file) ? PyUnicode_AsUTF8(file) : nullptr;
        const bool internal = name != nullptr && std::strstr(name, "importlib") != nullptr &&
                              std::strstr(name, "_bootstrap") != nullptr;
        Py_XDECREF(file);
        Py_DECREF(code);
        PyErr_Clear();
        PyFrameObject* const back = internal ? PyFrame_GetBack(frame) : nullptr;
        Py_DECREF(frame);
        frame = back;
        if (frame != nullptr) ++level;
    }
    return level;
}

}  // namespace

void warn_if_pysdl2_uses_another_sdl()
{
    if (checked) return;
    watch_modules();
    if (watching && !modules_changed.exchange(false, std::memory_order_relaxed)) return;
    const py::object dll_module = imported_pysdl2_loader();
    if (dll_module.is_none()) return;
    void* theirs = nullptr;
    py::object their_file;
    if (!pysdl2_library(dll_module, theirs, their_file)) {
        // Another version of PySDL2 keeps its SDL elsewhere: no answer to wait for.
        if (!still_importing(dll_module)) {
            checked = true;
        } else {
            // Half imported (by another thread): its loader may come
            // without a further change to the table.
            modules_changed.store(true, std::memory_order_relaxed);
        }
        return;
    }
    checked = true;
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
    py::module_::import("warnings").attr("warn")(text, py::handle(PyExc_UserWarning),
                                                 script_stack_level());
}
