// The module's functions as help() shows them. pydoc names a built-in
// function "method of X instance" when its __self__ is not a module, and the
// binding layer keeps its own record there (the record is how its dispatcher
// finds the C++ function). So each module function is offered through a C
// function whose __self__ is the module, with the binding layer's name and
// docstring, that passes its arguments, keywords included, straight to the
// binding layer's function: signatures, conversions, TypeErrors and
// exceptions are that function's own.
#include "module/plain_functions.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace py = pybind11;

namespace {

struct PlainFunction {
    const char* name;
    std::string doc;  // ml_doc points here
    PyMethodDef def{};
    // NOTE: a strong reference never given back: the function lives as long
    // as the process, and dropping it from a static destructor would touch
    // Python after the interpreter has gone.
    PyObject* bound = nullptr;
};

std::array<PlainFunction, 2>& plain_functions()
{
    static std::array<PlainFunction, 2> functions{
        {{"dodaj", {}, {}, nullptr}, {"create_window", {}, {}, nullptr}}};
    return functions;
}

template <std::size_t Index>
PyObject* call_bound_function(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames)
{
    return PyObject_Vectorcall(plain_functions()[Index].bound, args,
                               static_cast<std::size_t>(nargs), kwnames);
}

template <std::size_t Index>
void make_plain(py::module_& m)
{
    PlainFunction& function = plain_functions()[Index];
    py::object bound = m.attr(function.name);
    function.doc = py::str(bound.attr("__doc__"));
    function.def.ml_name = function.name;
    // Cast through a plain function pointer type, as CPython's own
    // METH_FASTCALL functions are.
    function.def.ml_meth = reinterpret_cast<PyCFunction>(
        reinterpret_cast<void (*)()>(&call_bound_function<Index>));
    function.def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    function.def.ml_doc = function.doc.c_str();
    const py::object module_name = m.attr("__name__");
    py::object plain = py::reinterpret_steal<py::object>(
        PyCFunction_NewEx(&function.def, m.ptr(), module_name.ptr()));
    if (!plain) throw py::error_already_set();
    function.bound = bound.release().ptr();
    m.attr(function.name) = plain;
}

}  // namespace

void make_functions_plain(py::module_& m)
{
    make_plain<0>(m);
    make_plain<1>(m);
}
