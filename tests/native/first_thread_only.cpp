// Cocoa's rule on Linux: only the process's first thread, the one whose
// thread id is the process id, may have windows.
#include "render/ui_thread.hpp"

#include <sys/syscall.h>
#include <unistd.h>

bool ui_works_on_this_thread() noexcept
{
    return syscall(SYS_gettid) == getpid();
}
