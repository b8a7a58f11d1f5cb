// kadrix: the module entry. It makes SDL ready to load, watches for the
// script's end and for forks, sets the docstring, defines dodaj and hands
// the module to each subsystem's binding function; the call order is the
// order of the names on the module. Last, help() is given plain functions.
#include "module/forks.hpp"
#include "module/interpreter.hpp"
#include "module/number_casters.hpp"
#include "module/plain_functions.hpp"
#include "module/registration.hpp"
#include "module/sdl_neighbour.hpp"
#include "module/script_end.hpp"
#include "module/sdl_library.hpp"

#include <cstdint>

namespace py = pybind11;

namespace {

// Adds in 32-bit two's complement: a sum outside the int range wraps around.
std::int32_t dodaj(std::int32_t a, std::int32_t b)
{
    const std::uint32_t sum = static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b);
    return static_cast<std::int32_t>(sum);
}

}  // namespace

PYBIND11_MODULE(kadrix, m)
{
    // A subinterpreter shares the process, and with it SDL and all that
    // kadrix keeps of the script, with the main interpreter: its end would
    // end the script's own windows. A legacy one is refused as an isolated
    // one is.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        throw py::import_error("module kadrix does not support loading in subinterpreters");
    }
    load_sdl_library();
    // First, before anything is registered: a warning turned into an error
    // (-W error) fails the import, and a later import must find nothing of
    // this one's left behind.
    warn_if_pysdl2_uses_another_sdl();
    learn_from_interpreter();
    watch_script_end();
    watch_forks();
    m.doc() = "Prosta biblioteka C++ dla Pythona";
    m.def("dodaj", [](Int a, Int b) { return dodaj(a, b); }, "Funkcja dodająca dwie liczby");
    bind_renderer(m);
    bind_rect(m);
    bind_input(m);
    bind_window(m);
    make_functions_plain(m);
}
