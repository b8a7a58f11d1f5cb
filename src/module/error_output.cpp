// Where a failed call's console message goes (see error_output.hpp).
#include "module/error_output.hpp"

#include "module/process_state.hpp"

#include <Python.h>

#include <cstdlib>
#include <cstring>

namespace {

// Whether Python was asked for the encoding it writes to standard error in,
// rather than taking the locale's: set once, at import.
bool encoding_asked = false;

// An environment variable that Python read as it started, or null; none is
// read under -E or -I.
const char* python_variable(const char* name, bool environment_ignored)
{
    const char* const value = environment_ignored ? nullptr : std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// True when PYTHONIOENCODING names an encoding (not only ":errors"), or
// UTF-8 mode is on because -X utf8 or PYTHONUTF8=1 asked for it (the C and
// POSIX locales turn it on unasked).
bool asked_for_encoding()
{
    PyObject* const flags = PySys_GetObject("flags");  // borrowed
    PyObject* const xoptions = PySys_GetObject("_xoptions");  // borrowed
    if (flags == nullptr || xoptions == nullptr || !PyDict_Check(xoptions)) return false;
    const auto flag = [flags](const char* name) {
        PyObject* const value = PyObject_GetAttrString(flags, name);
        const long number = value != nullptr ? PyLong_AsLong(value) : 0;
        Py_XDECREF(value);
        PyErr_Clear();
        return number;
    };
    const bool environment_ignored = flag("ignore_environment") != 0;
    const char* const io_encoding = python_variable("PYTHONIOENCODING", environment_ignored);
    if (io_encoding != nullptr && io_encoding[0] != ':') return true;
    if (flag("utf8_mode") != 1) return false;
    if (PyDict_GetItemString(xoptions, "utf8") != nullptr) return true;  // -X utf8[=1]
    const char* const utf8 = python_variable("PYTHONUTF8", environment_ignored);
    return utf8 != nullptr && std::strcmp(utf8, "1") == 0;
}

// Clears what a call on the stream raised. False, leaving it set, when that
// is no failure of the stream but an interruption (not an Exception).
bool absorb_failure()
{
    if (!PyErr_Occurred()) return true;
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    return true;
}

// Calls `method` on the stream, with `argument` when one is given; whatever
// it returns is dropped.
bool call(PyObject* stream, const char* method, PyObject* argument = nullptr)
{
    PyObject* const name = PyUnicode_FromString(method);
    PyObject* result = nullptr;
    if (name != nullptr) {
        result = argument != nullptr ? PyObject_CallMethodOneArg(stream, name, argument)
                                     : PyObject_CallMethodNoArgs(stream, name);
    }
    Py_XDECREF(result);
    Py_XDECREF(name);
    return absorb_failure();
}

// True when `stream` is the interpreter's own standard error on descriptor 2.
bool is_interpreters_own(PyObject* stream)
{
    if (stream != PySys_GetObject("__stderr__")) return false;
    PyObject* const fileno = PyObject_CallMethod(stream, "fileno", nullptr);
    const long fd = fileno != nullptr ? PyLong_AsLong(fileno) : -1;
    Py_XDECREF(fileno);
    PyErr_Clear();
    return fd == 2;
}

// The message as text, with its line end; null (no error set) when it
// cannot be made.
PyObject* message_text(const ConsoleMessage& message)
{
    const auto decode = [](const std::string& part, const char* encoding) {
        return PyUnicode_Decode(part.data(), static_cast<Py_ssize_t>(part.size()), encoding,
                                "replace");
    };
    PyObject* const parts[] = {decode(message.what, "cp1250"), decode(message.sdl, "utf-8"),
                               decode(message.own, "cp1250"), PyUnicode_FromString("\n")};
    PyObject* text = PyUnicode_FromString("");
    for (PyObject* part : parts) {
        if (text != nullptr && part != nullptr) {
            PyObject* const longer = PyUnicode_Concat(text, part);
            Py_SETREF(text, longer);
        } else {
            Py_CLEAR(text);
        }
        Py_XDECREF(part);
    }
    PyErr_Clear();
    return text;
}

// Writes the message through the stream, then flushes it.
bool write_through(PyObject* stream, const ConsoleMessage& message)
{
    PyObject* const text = message_text(message);
    if (text == nullptr) return true;
    const bool written = call(stream, "write", text);
    Py_DECREF(text);
    return written && call(stream, "flush");
}

// A raw write of the message, as Python's own writes there: the
// interpreter lock let go while it waits, and Ctrl+C raising
// KeyboardInterrupt (false then, with it set).
struct RawWrite {
    ReleasedLock unlocked;
    bool interrupted = false;
    bool refused = false;  // the script has ended: no Python from here on

    static bool check(void* context)
    {
        RawWrite& self = *static_cast<RawWrite*>(context);
        if (self.refused) return false;
        if (!self.unlocked.retake()) {
            self.refused = true;
            return false;
        }
        self.interrupted = PyErr_CheckSignals() != 0;
        self.unlocked.release();
        return self.interrupted;
    }
};

bool write_raw(const ConsoleMessage& message, const ErrorStream& standard_error)
{
    RawWrite write;
    standard_error.write_message(message, WriteWatch{&RawWrite::check, &write});
    return !write.interrupted;
}

}  // namespace

void learn_error_output()
{
    // sys.__stderr__ is None where descriptor 2 was closed as Python started.
    PyObject* const stream = PySys_GetObject("__stderr__");  // borrowed
    ErrorStream::remember_standard_error(stream != nullptr && stream != Py_None);
    if (stream != nullptr && stream != Py_None) {
        // From Python's UTF-8 mode, PYTHONIOENCODING or the locale.
        PyObject* const encoding = PyObject_GetAttrString(stream, "encoding");
        if (encoding != nullptr && PyUnicode_Check(encoding)) {
            const char* const name = PyUnicode_AsUTF8(encoding);
            if (name != nullptr) ErrorStream::follow_interpreter_encoding(name);
        }
        Py_XDECREF(encoding);
    }
    PyErr_Clear();
    encoding_asked = asked_for_encoding();
}

bool deliver_message(const ConsoleMessage& message, const ErrorStream& standard_error)
{
    if (message.empty()) return true;
    PyObject* const stream = PySys_GetObject("stderr");  // borrowed
    if (stream == nullptr || stream == Py_None) return true;
    // Held: the stream's own write may replace sys.stderr.
    Py_INCREF(stream);
    // What the script printed before comes first: a notebook's standard
    // output, or one on a pipe, waits in a buffer otherwise.
    PyObject* const output = PySys_GetObject("stdout");  // borrowed
    bool delivered = output == nullptr || output == Py_None || call(output, "flush");
    if (!delivered) {
        // Interrupted: the message is not written.
    } else if (!is_interpreters_own(stream)) {
        delivered = write_through(stream, message);
    } else if (!standard_error.open()) {
        // Descriptor 2 is closed, or no longer standard error: nothing goes there.
    } else if (standard_error.terminal() || !encoding_asked) {
        delivered = call(stream, "flush") && write_raw(message, standard_error);
    } else {
        delivered = write_through(stream, message);
    }
    Py_DECREF(stream);
    return delivered;
}
