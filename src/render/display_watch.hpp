// DisplayWatch: keeps a broken connection to the X server from ending the
// process while a window loop waits.
// NOTE: Xlib's default answer to a lost connection is exit(1): finally
// blocks, atexit handlers and buffered output are all lost. While a watch is
// armed, Xlib notes the loss and returns instead, and lost() tells.
#pragma once

#include <SDL.h>

class DisplayWatch {
public:
    DisplayWatch() = default;
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Gives Xlib its default handling back, unless the connection was lost:
    // then whatever still holds it must keep meeting the same answer.
    ~DisplayWatch();

    // Starts watching the connection of `window`'s display. Does nothing off
    // X11, or with a libX11 older than 1.7, which cannot do this.
    void arm(SDL_Window* window) noexcept;

    bool lost() const noexcept;

    // SDL hides a window before destroying it and waits for the server to
    // confirm; a dead server never will. Queues the confirmation locally.
    void confirm_hidden() const noexcept;

    // True once a watched server has gone away under SDL's video subsystem,
    // which cannot be shut down any more: closing SDL's other connection to
    // that server would end the process.
    static bool server_gone() noexcept;

private:
    SDL_Window* window = nullptr;  // borrowed
    void* display = nullptr;       // borrowed from SDL: Display*
};
