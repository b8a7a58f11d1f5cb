// Makes the SDL library that kadrix calls ready before anything calls it.
// NOTE: where the module is linked to SDL by name (Linux, macOS), the
// system's loader has done this already. On macOS the link is weak, so a
// missing framework leaves the module loaded with no SDL, which import
// then reports. On Windows SDL2.dll is loaded late (delay-loaded), since
// Python does not search PATH for an extension's DLLs: the module loads
// pysdl2-dll's copy itself, by its full path, so that it and PySDL2 share
// one SDL2.dll in the process.
#pragma once

#include <string>

// What import says where pysdl2-dll, which brings the wheels' SDL, is missing.
inline constexpr const char* kSdlPackageMissing =
    "kadrix potrzebuje biblioteki SDL2 z pakietu pysdl2-dll. Zainstaluj go: "
    "pip install pysdl2-dll";

// How import begins its error where the SDL found cannot be loaded or is
// too old; the reason follows.
inline constexpr const char* kSdlNotLoaded = "Nie można załadować biblioteki SDL2: ";

// Called first at import. Raises ImportError (as pybind11::import_error)
// when the library cannot be found or loaded, saying what to install.
void load_sdl_library();

// The library that kadrix's SDL calls go to, as the system's loader knows
// it (a dlopen handle, an HMODULE), and the file it came from.
void* sdl_library_handle();
std::string sdl_library_file();
