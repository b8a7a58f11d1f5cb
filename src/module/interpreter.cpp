// What kadrix keeps of the interpreter from import on.
#include "module/interpreter.hpp"

#include "render/error_stream.hpp"

#include <Python.h>

namespace {

// _thread._get_main_thread_ident: a built-in, found before anything on
// sys.path. NOTE: kept for the life of the process, never released.
PyObject* main_thread_ident = nullptr;

// Standard error as the interpreter set it up at start: sys.__stderr__ is
// None where descriptor 2 was closed then. Its encoding comes from Python's
// UTF-8 mode, PYTHONIOENCODING or the locale.
void follow_stderr()
{
    PyObject* const stream = PySys_GetObject("__stderr__");  // borrowed
    ErrorStream::remember_standard_error(stream != nullptr && stream != Py_None);
    if (stream == nullptr || stream == Py_None) return;
    PyObject* const encoding = PyObject_GetAttrString(stream, "encoding");
    if (encoding != nullptr && PyUnicode_Check(encoding)) {
        const char* const name = PyUnicode_AsUTF8(encoding);
        if (name != nullptr) ErrorStream::follow_interpreter_encoding(name);
    }
    Py_XDECREF(encoding);
    PyErr_Clear();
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
    follow_stderr();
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
