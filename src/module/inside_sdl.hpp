// Whether the calling thread is inside SDL's own code: a function that SDL
// itself runs (a PySDL2 event watch or event filter, a timer, a thread SDL
// started) called kadrix.
// NOTE: SDL runs an event watch and an event filter while it holds its
// lock over every thread's events (and, for a filter, over its event
// queue); a window's wait or a read of the events there would take that
// lock from within, or wait for a turn whose holder waits for that lock.
// Such a call leaves SDL alone. Told by the frames of the thread's stack:
// one inside SDL's library, below the caller, is enough. Each platform's
// file says how it finds them.
#pragma once

// Called with the interpreter lock held or not; never waits for a lock.
bool inside_sdl_code() noexcept;
