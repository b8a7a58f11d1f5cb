// Parameter types whose generated signatures read plain `int` and `float`.
// NOTE: pybind11 3 names its own number parameters after the protocols they
// accept ("typing.SupportsInt | typing.SupportsIndex"). The people who read
// help(kadrix) are beginners, so the module's own parameters say int and
// float instead. Loading is pybind11's own, so exactly the same values
// convert, and exactly the same ones are refused.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>

template <typename T>
struct Plain {
    T value{};
    operator T() const noexcept { return value; }
};

using Int = Plain<int>;
using Float = Plain<float>;

namespace pybind11::detail {

template <typename T>
struct type_caster<Plain<T>> {
    PYBIND11_TYPE_CASTER(Plain<T>, const_name<std::is_integral<T>::value>("int", "float"));

    bool load(handle src, bool convert)
    {
        make_caster<T> number;
        if (!number.load(src, convert)) return false;
        value.value = cast_op<T>(number);
        return true;
    }
};

}  // namespace pybind11::detail
