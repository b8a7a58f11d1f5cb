// Where the module links SDL by name and strongly (Linux): the loader found
// SDL when it loaded the module, or refused to load it with an ImportError
// that names the missing file.
#include "module/sdl_library.hpp"

void load_sdl_library() {}
