// Lets Python hand an SDL_Color over as (r, g, b) or (r, g, b, a): a tuple or
// a list of 3 or 4 integers from 0 to 255; alpha is 255 when left out. A
// channel is whatever Python takes as an integer (operator.index: int,
// bool, numpy's integers). Anything else does not convert, so the binding
// layer answers with its TypeError; an __index__ that raises is let through.
#pragma once

#include <pybind11/pybind11.h>

#include <SDL.h>

#include <cstdint>

namespace pybind11::detail {

template <>
struct type_caster<SDL_Color> {
    PYBIND11_TYPE_CASTER(SDL_Color, const_name("tuple[int, int, int] | tuple[int, int, int, int] | list[int]"));

    bool load(handle src, bool /*convert*/)
    {
        if (!isinstance<tuple>(src) && !isinstance<list>(src)) return false;
        // A copy of the items: an element's __index__ may change the list.
        const auto items = reinterpret_steal<tuple>(PySequence_Tuple(src.ptr()));
        if (!items) throw error_already_set();
        const std::size_t count = items.size();
        if (count != 3 && count != 4) return false;

        std::uint8_t channels[4] = {0, 0, 0, 255};
        for (std::size_t i = 0; i < count; ++i) {
            if (!load_channel(items[i], channels[i])) return false;
        }
        value = SDL_Color{channels[0], channels[1], channels[2], channels[3]};
        return true;
    }

    static handle cast(const SDL_Color& color, return_value_policy, handle)
    {
        return make_tuple(color.r, color.g, color.b, color.a).release();
    }

private:
    // One channel: an integer from 0 to 255, as operator.index gives it.
    static bool load_channel(handle item, std::uint8_t& channel)
    {
        if (!PyIndex_Check(item.ptr())) return false;
        const auto number = reinterpret_steal<object>(PyNumber_Index(item.ptr()));
        if (!number) throw error_already_set();
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(number.ptr(), &overflow);
        if (overflow != 0 || value < 0 || value > 255) return false;
        channel = static_cast<std::uint8_t>(value);
        return true;
    }
};

}  // namespace pybind11::detail
