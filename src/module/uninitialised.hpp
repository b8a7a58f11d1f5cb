// Turns every use of an instance whose __init__ never ran (made with
// Cls.__new__(Cls)) into a TypeError, before any native code sees it.
// NOTE: such an instance holds no native object. When a call needs one,
// pybind11 asks the class's allocation hook for fresh, unconstructed memory
// and would run the method on it; this hook refuses instead. pybind11 uses
// the hook for nothing else, so ordinary construction is not affected.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace uninitialised_detail {

template <typename T>
struct Refusal {
    static inline std::string message;

    static void* allocate(std::size_t)
    {
        throw pybind11::type_error(message);
    }
};

}  // namespace uninitialised_detail

// Call once, right after the class is registered.
template <typename Class>
void refuse_uninitialised(const Class& cls)
{
    using T = typename Class::type;
    using Refusal = uninitialised_detail::Refusal<T>;
    Refusal::message = "Obiekt kadrix." + cls.attr("__name__").template cast<std::string>() +
                       " nie został zainicjowany (nie wywołano __init__).";
    pybind11::detail::get_type_info(typeid(T))->operator_new = &Refusal::allocate;
}
