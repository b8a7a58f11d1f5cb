// The script's end, in order: the stage that closes other threads' windows,
// SDL's turn kept for good, then the interpreter lock refused to the rest.
#include "module/script_end.hpp"

#include "module/process_state.hpp"
#include "module/sdl_turn.hpp"

#include <chrono>

namespace py = pybind11;

namespace {

// How long the script's end waits for other threads' windows to close,
// and then for the threads already on their way to the interpreter lock.
// NOTE: a window still starting up closes once it is up; with software GL
// on a slow machine (a Raspberry Pi, an emulated one) that takes many
// seconds, and the process must not end under it. Only a window stuck for
// good (a display that stopped answering) meets the limit.
constexpr std::chrono::seconds kPassLimit{60};

// kadrix's exit handler.
// NOTE: exit handlers registered before `import kadrix` run after this one,
// and may wait for what those threads do next; they can, as the threads are
// back in Python before it finalizes.
void end_script()
{
    process_state::begin_script_end();
    PyThreadState* const state = PyEval_SaveThread();
    SdlTurn::keep(kPassLimit);
    process_state::finish_script_end(kPassLimit);
    PyEval_RestoreThread(state);
}

}  // namespace

void watch_script_end()
{
    py::module_::import("atexit").attr("register")(py::cpp_function(&end_script));
}
