// Lets Python hand an SDL_Color over as (r, g, b) or (r, g, b, a): a tuple or
// a list of 3 or 4 ints from 0 to 255; alpha is 255 when left out. Anything
// else does not convert, so the binding layer answers with its TypeError.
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
        const auto items = reinterpret_borrow<sequence>(src);
        const std::size_t count = items.size();
        if (count != 3 && count != 4) return false;

        std::uint8_t channels[4] = {0, 0, 0, 255};
        for (std::size_t i = 0; i < count; ++i) {
            // Without conversion the byte caster takes only ints in 0..255.
            make_caster<std::uint8_t> channel;
            if (!channel.load(items[i], false)) return false;
            channels[i] = cast_op<std::uint8_t>(channel);
        }
        value = SDL_Color{channels[0], channels[1], channels[2], channels[3]};
        return true;
    }

    static handle cast(const SDL_Color& color, return_value_policy, handle)
    {
        return make_tuple(color.r, color.g, color.b, color.a).release();
    }
};

}  // namespace pybind11::detail
