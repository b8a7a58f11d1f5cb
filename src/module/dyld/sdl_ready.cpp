// macOS: import stops here when the weakly linked SDL framework is missing,
// before anything calls into it.
#include "module/dyld/sdl_framework.hpp"
#include "module/sdl_library.hpp"

#include <pybind11/pybind11.h>

void load_sdl_library()
{
    if (!sdl_framework_found()) throw pybind11::import_error(kSdlPackageMissing);
}
