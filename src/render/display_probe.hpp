// Why SDL could not show a window where the environment says a display is.
// NOTE: SDL falls back to a driver that shows nothing when its X11 or
// Wayland driver cannot start, and keeps the reason to itself. Each
// platform's file looks for the usual causes: a library of the window
// system that the system lacks, or no server behind the name.
#pragma once

#include <cstddef>

// The reasons below are kadrix's own, in Polish, as Windows-1250 bytes
// (see error_stream.hpp), written into `out` (of `size` bytes).

// When DISPLAY or WAYLAND_DISPLAY names a display, writes why SDL's driver
// could not start there, naming what to install when a library is missing,
// and returns true. False, writing nothing, when no display is named (or
// the platform has none of these drivers).
bool explain_unreachable_display(const char* fallback_driver, char* out, std::size_t size);

// After SDL could not make an accelerated renderer: when no OpenGL library
// can be loaded, writes a note that says so, and what to install, to go
// after SDL's error, and returns true.
bool explain_renderer_failure(char* out, std::size_t size);
