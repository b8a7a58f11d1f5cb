// SDL2.dll for the module: the one PySDL2 takes from PYSDL2_DLL_PATH where
// that is set and the copy there is new enough, else pysdl2-dll's, found
// through Python's own import system (the package is not imported); never
// from a guessed path or the search path.
#include "module/sdl_library.hpp"
#include "module/win32/sdl_loader.hpp"

#include <pybind11/pybind11.h>

#include <windows.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// pysdl2-dll's SDL2.dll, or an empty string.
std::wstring packaged_sdl()
{
    const py::object found = py::module_::import("importlib.util").attr("find_spec")("sdl2dll");
    if (found.is_none()) return {};
    const py::object locations = found.attr("submodule_search_locations");
    if (locations.is_none() || py::len(locations) == 0) return {};
    const auto package = py::str(*locations.begin()).cast<std::wstring>();
    return package + L"\\dll\\SDL2.dll";
}

// The files that PySDL2 tries first, in its order: each name it knows SDL
// by in each folder of PYSDL2_DLL_PATH, where such a file exists; none when
// the variable is unset or says "system". Each path is made as PySDL2 makes
// it (os.path.join: a bare drive "C:" means that drive's current folder),
// and loaded by that same path.
std::vector<std::wstring> pysdl2_candidates()
{
    std::vector<std::wstring> files;
    const py::object os = py::module_::import("os");
    const py::object value = os.attr("environ").attr("get")("PYSDL2_DLL_PATH");
    if (value.is_none() || py::str(value).attr("lower")().cast<std::string>() == "system") {
        return files;
    }
    const py::object folders = value.attr("split")(os.attr("pathsep"));
    for (const char* name : {"SDL2.dll", "SDL2-2.0.dll", "SDL2-2.0.0.dll", "SDL2d.dll",
                             "SDL2-2.0d.dll", "SDL2-2.0.0d.dll"}) {
        for (const py::handle folder : folders) {
            const py::object file = os.attr("path").attr("join")(folder, name);
            if (os.attr("path").attr("exists")(file).cast<bool>()) {
                files.push_back(file.cast<std::wstring>());
            }
        }
    }
    return files;
}

}  // namespace

void load_sdl_library()
{
    // An earlier import in this process chose it already, and then failed
    // (a warning turned into an error): the copy it loaded stays the one.
    if (loaded_sdl_module()) return;
    std::wstring error;
    // PySDL2 loads the first of these that loads, by the same path: one SDL
    // for both. kadrix takes the first that loads and has what it needs;
    // where that is not PySDL2's (one too old for kadrix), kadrix says so
    // once it sees PySDL2 (sdl_neighbour).
    for (const std::wstring& file : pysdl2_candidates()) {
        if (load_sdl_file(file, error)) return;
    }
    const std::wstring packaged = packaged_sdl();
    if (packaged.empty()) throw py::import_error(kSdlPackageMissing);
    if (!load_sdl_file(packaged, error)) {
        const std::string reason = py::str(py::cast(error)).cast<std::string>();
        throw py::import_error(kSdlNotLoaded + reason);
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
