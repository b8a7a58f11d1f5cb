// The binding functions that the module entry calls, one per group of names,
// in the order the names appear on the module.
#pragma once

#include <pybind11/pybind11.h>

void bind_renderer(pybind11::module_& m);
void bind_rect(pybind11::module_& m);
void bind_input(pybind11::module_& m);
void bind_window(pybind11::module_& m);
