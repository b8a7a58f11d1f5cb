// Makes a bound class immutable, as built-in types are: `__class__` cannot be
// assigned to or from it, so no instance is ever read as the native object of
// another class. Its attributes become read-only too.
#pragma once

#include <pybind11/pybind11.h>

// NOTE: a script's own subclass is mutable, and CPython lets `__class__` go
// from one mutable class to another whose layout it takes for the same.
// Python 3.15 takes every pybind11 class's layout for the same, so an
// instance of a subclass of Input could become one of a subclass of Rect,
// and be read as a Rect. Instances of an immutable class, and of its
// subclasses, set their attributes here: `__class__` goes only to a
// subclass of the same bound class, and the rest is CPython's own, with its
// messages (the one below is CPython 3.13's for that case).
inline int set_attribute_of_bound_instance(PyObject* self, PyObject* name, PyObject* value)
{
    PyTypeObject* const old_type = Py_TYPE(self);
    if (value != nullptr && PyType_Check(value) && PyUnicode_Check(name) &&
        PyUnicode_CompareWithASCIIString(name, "__class__") == 0) {
        auto* const new_type = reinterpret_cast<PyTypeObject*>(value);
        // The bound class: the first immutable class in the order of bases
        // whose instances set their attributes here.
        PyTypeObject* bound = nullptr;
        PyObject* const bases = old_type->tp_mro;
        for (Py_ssize_t i = 0; bases != nullptr && i < PyTuple_GET_SIZE(bases); ++i) {
            auto* const base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(bases, i));
            if ((base->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) != 0 &&
                base->tp_setattro == &set_attribute_of_bound_instance) {
                bound = base;
                break;
            }
        }
        const bool both_mutable = (old_type->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) == 0 &&
                                  (new_type->tp_flags & Py_TPFLAGS_IMMUTABLETYPE) == 0;
        if (bound != nullptr && both_mutable && PyType_IsSubtype(new_type, bound) == 0) {
            if (PySys_Audit("object.__setattr__", "OOO", self, name, value) < 0) {
                return -1;
            }
            PyErr_Format(PyExc_TypeError,
                         "__class__ assignment: '%s' object layout differs from '%s'",
                         new_type->tp_name, old_type->tp_name);
            return -1;
        }
    }
    return PyObject_GenericSetAttr(self, name, value);
}

// Call once, after the last definition on the class.
// NOTE: a subclass takes its attribute setting from the `__setattr__` that
// its bases' dicts name, not from their slot: the class names its own, a
// descriptor made as object's is, around the function above, so that a
// script's subclasses set their attributes there too.
template <typename Class>
void make_immutable(const Class& cls)
{
    namespace py = pybind11;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    const py::object generic =
        py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__dict__")["__setattr__"];
    if (!Py_IS_TYPE(generic.ptr(), &PyWrapperDescr_Type)) {
        throw py::import_error("object.__setattr__ is not a slot wrapper");
    }
    auto* const base = reinterpret_cast<PyWrapperDescrObject*>(generic.ptr())->d_base;
    const auto own = py::reinterpret_steal<py::object>(PyDescr_NewWrapper(
        type, base, reinterpret_cast<void*>(&set_attribute_of_bound_instance)));
    if (!own) {
        throw py::error_already_set();
    }
    cls.attr("__setattr__") = own;
    type->tp_setattro = &set_attribute_of_bound_instance;
    type->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    PyType_Modified(type);
}
