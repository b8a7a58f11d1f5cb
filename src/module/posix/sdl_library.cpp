// The system's loader found SDL when it loaded the module.
#include "module/sdl_library.hpp"

void load_sdl_library() {}
