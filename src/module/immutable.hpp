// Makes a bound class immutable, as built-in types are: `__class__` cannot be
// assigned to or from it, so no instance is ever read as the native object of
// another class. Its attributes become read-only too.
#pragma once

#include <pybind11/pybind11.h>

// Call once, after the last definition on the class.
template <typename Class>
void make_immutable(const Class& cls)
{
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    PyType_Modified(type);
}
