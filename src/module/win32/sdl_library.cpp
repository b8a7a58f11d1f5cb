// SDL2.dll for the module: the one PySDL2 takes from PYSDL2_DLL_PATH where
// that is set and the copy there is new enough, else pysdl2-dll's, found
// through Python's own import system (the package is not imported); never
// from a guessed path or the search path.
#include "module/sdl_library.hpp"
#include "module/win32/sdl_loader.hpp"

#include <pybind11/pybind11.h>

#include <windows.h>

#include <string>

namespace py = pybind11;

namespace {

// The folder that holds pysdl2-dll's SDL2.dll, or an empty string.
std::wstring sdl_folder()
{
    const py::object found = py::module_::import("importlib.util").attr("find_spec")("sdl2dll");
    if (found.is_none()) return {};
    const py::object locations = found.attr("submodule_search_locations");
    if (locations.is_none() || py::len(locations) == 0) return {};
    const auto package = py::str(*locations.begin()).cast<std::wstring>();
    return package + L"\\dll";
}

// The first folder of PYSDL2_DLL_PATH that holds an SDL2.dll, as PySDL2
// looks there first; empty when the variable is unset or says "system".
std::wstring pysdl2_folder()
{
    const py::object os = py::module_::import("os");
    const py::object value = os.attr("environ").attr("get")("PYSDL2_DLL_PATH");
    if (value.is_none() || py::str(value).attr("lower")().cast<std::string>() == "system") {
        return {};
    }
    for (const py::handle folder : value.attr("split")(os.attr("pathsep"))) {
        const py::object dll = os.attr("path").attr("join")(folder, "SDL2.dll");
        if (os.attr("path").attr("isfile")(dll).cast<bool>()) return folder.cast<std::wstring>();
    }
    return {};
}

}  // namespace

void load_sdl_library()
{
    std::wstring error;
    // PySDL2 loads this one by the same full path: one SDL for both. One
    // too old for kadrix, or broken, stays PySDL2's alone, and kadrix says
    // so once it sees PySDL2 (sdl_neighbour).
    const std::wstring followed = pysdl2_folder();
    if (!followed.empty() && load_sdl_from(followed, error)) return;

    const std::wstring folder = sdl_folder();
    if (folder.empty()) throw py::import_error(kSdlPackageMissing);
    if (!load_sdl_from(folder, error)) {
        const std::string reason = py::str(py::cast(error)).cast<std::string>();
        throw py::import_error("Nie można załadować biblioteki SDL2: " + reason);
    }
}

void* sdl_library_handle()
{
    return loaded_sdl_module();
}

std::string sdl_library_file()
{
    if (!loaded_sdl_module()) return {};
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(loaded_sdl_module()),
                                            path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return py::str(py::cast(path)).cast<std::string>();
}
