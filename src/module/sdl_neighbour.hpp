// PySDL2 in the same program: kadrix's Input sees its events, and it sees
// kadrix's windows, only when both call the same SDL library.
// NOTE: PySDL2 loads SDL from PYSDL2_DLL_PATH when that is set; kadrix
// follows it where it loads SDL itself (Windows), and cannot where the
// system's loader linked SDL to the module (Linux). A program with two
// SDLs is told once, with a Python warning, as soon as kadrix sees
// PySDL2's: at import, or at the first call that reaches SDL.
#pragma once

// Called with the interpreter lock held. Cheap once the check is made, and
// while the module table has not changed since it last looked. Throws
// pybind11::error_already_set when the warning is turned into an error
// (-W error).
void warn_if_pysdl2_uses_another_sdl();
