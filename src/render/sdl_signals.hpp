// SdlSignals: the SIGINT and SIGTERM handlers that SDL puts in as it starts
// (in place of the default action, to turn those signals into a quit
// request), and the script's own that they replaced.
// NOTE: SDL takes its handlers back only in SDL_Quit. A child forked while a
// window waits has no SDL running, and after a lost display SDL is never
// shut down: in both, SDL's handler would only set a flag that no one
// reads, and the signal would be lost. give_back() puts the script's own in
// place again there. Each platform's file says how; where SDL takes no
// handlers, it does nothing.
#pragma once

namespace sdl_signals {

// Around the SDL_Init of a call: notes which handlers SDL put in, and which
// they replaced.
void note_before_start() noexcept;
void note_after_start() noexcept;

// Where a handler of SDL's noted above is still in place, puts back the one
// it replaced; any other is left as it is. Safe in a forked child before it
// runs anything else.
void give_back() noexcept;

}  // namespace sdl_signals
