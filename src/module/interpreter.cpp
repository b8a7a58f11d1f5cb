// What kadrix keeps of the interpreter from import on.
#include "module/interpreter.hpp"

#include "module/error_output.hpp"
#include "render/display_watch.hpp"

#include <Python.h>

namespace {

// _thread._get_main_thread_ident: a built-in, found before anything on
// sys.path. NOTE: kept for the life of the process, never released.
PyObject* main_thread_ident = nullptr;

// Where this thread is in Python: attached when it runs Python code now,
// or C code that holds the interpreter lock; its innermost frame stays the
// same while C code it called runs without the lock. Only reads the
// thread's own variables, and so is safe in a signal handler.
DisplayWatch::PythonPlace thread_in_python() noexcept
{
    const PyThreadState* const state = PyGILState_GetThisThreadState();
    return {state != nullptr ? state->current_frame : nullptr,
            PyThreadState_GetUnchecked() != nullptr};
}

}  // namespace

void learn_from_interpreter()
{
    if (main_thread_ident == nullptr) {
        PyObject* const threads = PyImport_ImportModule("_thread");
        if (threads != nullptr) {
            main_thread_ident = PyObject_GetAttrString(threads, "_get_main_thread_ident");
            Py_DECREF(threads);
        }
        PyErr_Clear();
    }
    learn_error_output();
    DisplayWatch::tell_how_to_see_python(&thread_in_python);
}

bool on_python_main_thread() noexcept
{
    if (main_thread_ident == nullptr) return false;
    PyObject* const ident = PyObject_CallNoArgs(main_thread_ident);
    if (ident == nullptr) {
        PyErr_Clear();
        return false;
    }
    const unsigned long main = PyLong_AsUnsignedLong(ident);
    Py_DECREF(ident);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return main == PyThread_get_thread_ident();
}
