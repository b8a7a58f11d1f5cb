// X11 and Windows: any thread, one at a time (SDL's turn sees to that).
#include "render/ui_thread.hpp"

bool ui_works_on_this_thread() noexcept
{
    return true;
}
