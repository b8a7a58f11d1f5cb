// Loads SDL2.dll from one folder, by its full path, before the first call
// of the delay-loaded import asks for it by name. Plain Win32, so that the
// native tests can run it without Python.
#pragma once

#include <string>

// Loads `folder`\SDL2.dll and keeps it loaded for the life of the process.
// False, with Windows' reason in `error`, when it cannot be loaded.
bool load_sdl_from(const std::wstring& folder, std::wstring& error);
