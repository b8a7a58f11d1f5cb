// Loads SDL2.dll by its full path, and binds the module's
// delay-loaded SDL calls to that copy. Plain Win32, so that the native tests
// can run it without Python.
// NOTE: the delay-load helper would otherwise look SDL2.dll up by name at
// the first call, and take whichever module of that name the process holds
// (PySDL2 may load another), or one it finds on the search path.
#pragma once

#include <string>

// Loads the SDL library `file` (a path, made absolute from the current
// folder), keeps it loaded for the life of the process and sends the
// delay-loaded SDL calls of the module that holds this code to it. False,
// with the reason in `error` and nothing kept, when it cannot be loaded or
// lacks a function that the module imports from SDL2.dll (an SDL too old
// for it). Once one load has succeeded, later ones are refused.
bool load_sdl_file(const std::wstring& file, std::wstring& error);

// The SDL2.dll that the calls go to (an HMODULE), or null before a load.
void* loaded_sdl_module();
