// SDL2.dll from the pysdl2-dll package, found through Python's own import
// system (the package is not imported), never from a guessed path.
#include "module/sdl_library.hpp"
#include "module/windows/sdl_loader.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

namespace {

constexpr const char* kMissing =
    "kadrix potrzebuje biblioteki SDL2 z pakietu pysdl2-dll. Zainstaluj go: "
    "pip install pysdl2-dll";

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

}  // namespace

void load_sdl_library()
{
    const std::wstring folder = sdl_folder();
    if (folder.empty()) throw py::import_error(kMissing);
    std::wstring error;
    if (!load_sdl_from(folder, error)) {
        const std::string reason = py::str(py::cast(error)).cast<std::string>();
        throw py::import_error("Nie można załadować biblioteki SDL2: " + reason);
    }
}
