// Input: draining SDL's event queue into key flags and the mouse position.
#include "input/input.hpp"

#include <SDL.h>

void Input::update(bool read_events)
{
    keys.reset();
    if (!read_events) return;
    SDL_Event event{};
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int code = event.key.keysym.sym;
            if (in_table(code)) keys[static_cast<std::size_t>(code)] = event.type == SDL_KEYDOWN;
            break;
        }
        case SDL_MOUSEMOTION:
            mouse_x = event.motion.x;
            mouse_y = event.motion.y;
            break;
        default:
            break;  // everything else, quit requests included, is consumed and dropped
        }
    }
}

bool Input::is_key_pressed(int key) const noexcept
{
    return in_table(key) && keys[static_cast<std::size_t>(key)];
}

int Input::get_mouse_x() const noexcept
{
    return mouse_x;
}

int Input::get_mouse_y() const noexcept
{
    return mouse_y;
}
