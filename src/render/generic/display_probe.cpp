// Where the window system is part of the operating system, there is no
// library to miss and no display to name.
#include "render/display_probe.hpp"

bool explain_unreachable_display(const char*, char*, std::size_t)
{
    return false;
}

bool explain_renderer_failure(char*, std::size_t)
{
    return false;
}
