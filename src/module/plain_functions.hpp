// The module's functions as help() shows them: plainly, as functions of
// the module, not as methods of the binding layer's records.
#pragma once

#include <pybind11/pybind11.h>

// Puts in place of the binding layer's `dodaj` and `create_window` on `m`
// functions of the module itself, of the same names and docstrings, that
// hand each call on unchanged. Called once everything is registered.
void make_functions_plain(pybind11::module_& m);
