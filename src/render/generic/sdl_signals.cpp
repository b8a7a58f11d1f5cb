// SdlSignals where nothing forks and no display is lost under SDL (Windows):
// nothing to give back.
#include "render/sdl_signals.hpp"

namespace sdl_signals {

void note_before_start() noexcept {}
void note_after_start() noexcept {}
void give_back() noexcept {}

}  // namespace sdl_signals
