// Cocoa: the process's first thread, whatever Python calls its main thread
// (an embedding program may start the interpreter elsewhere).
#include "render/ui_thread.hpp"

#include <pthread.h>

bool ui_works_on_this_thread() noexcept
{
    return pthread_main_np() != 0;
}
