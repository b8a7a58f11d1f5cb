// Input: draining SDL's event queue into key flags and the mouse position.
#include "input/input.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>

void Input::update(Reading reading)
{
    keys.reset();
    if (reading == Reading::nothing) return;
    // At most one pump, then as many events as the queue held after it: a
    // thread that pushes events without pause would keep a loop that polls
    // until the queue is empty from ever ending. What it pushes meanwhile
    // waits, in order, for the next update.
    if (reading == Reading::devices) SDL_PumpEvents();
    int left = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::array<SDL_Event, 64> batch{};
    while (left > 0) {
        const int wanted = std::min(left, static_cast<int>(batch.size()));
        const int got = SDL_PeepEvents(batch.data(), wanted, SDL_GETEVENT, SDL_FIRSTEVENT,
                                       SDL_LASTEVENT);
        if (got <= 0) break;
        for (int i = 0; i < got; ++i) take(batch[static_cast<std::size_t>(i)]);
        left -= got;
    }
}

bool Input::video_runs() noexcept
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void Input::take(const SDL_Event& event) noexcept
{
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
