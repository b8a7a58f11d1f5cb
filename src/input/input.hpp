// Input: keyboard and mouse state, filled from SDL's event queue.
// NOTE: update() reads the process-wide queue, so it sees only events that
// something in this process (a window opened through the same SDL library)
// feeds into it.
#pragma once

#include <bitset>
#include <cstddef>

union SDL_Event;

class Input {
public:
    // What an update reads: nothing, as after an update that found the
    // queue empty (no key reads as pressed, and the mouse stays where it
    // was); only the events already queued; or the devices first, through
    // SDL's pump, and then the queue.
    enum class Reading { nothing, queued, devices };

    // Empties the event queue as it stands once SDL has read the devices:
    // keys that went down (and did not come up again) during this call read
    // as pressed, and motion events move the mouse. Events pushed while it
    // reads are left for the next update.
    void update(Reading reading = Reading::devices);

    // True while SDL's video runs, kadrix's or another user's.
    static bool video_runs() noexcept;

    // False for codes outside 0..511, which are never stored.
    bool is_key_pressed(int key) const noexcept;
    int get_mouse_x() const noexcept;
    int get_mouse_y() const noexcept;

private:
    static constexpr std::size_t kKeyCount = 512;

    void take(const SDL_Event& event) noexcept;

    // True only for codes that fit the key table; negative codes wrap to huge ones.
    static bool in_table(int code) noexcept { return static_cast<std::size_t>(code) < kKeyCount; }

    // A bit a key: the whole state is small enough to copy on every update.
    std::bitset<kKeyCount> keys;
    int mouse_x = 0;
    int mouse_y = 0;
};
