// Why SDL could not show a window where the environment says a display is.
// NOTE: SDL falls back to a driver that shows nothing when its X11 or
// Wayland driver cannot start, and keeps the reason to itself. Each
// platform's file looks for the usual causes: a library of the window
// system that the system lacks, or no server behind the name.
#pragma once

// When DISPLAY or WAYLAND_DISPLAY names a display, sets SDL's error to why
// its driver could not start there, naming what to install when a library
// is missing, and returns true. False, with SDL's error untouched, when no
// display is named (or the platform has none of these drivers).
bool explain_unreachable_display(const char* fallback_driver);

// After SDL could not make an accelerated renderer: when no OpenGL library
// can be loaded, adds that, and what to install, to SDL's error.
void explain_renderer_failure();
