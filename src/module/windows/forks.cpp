// Windows makes no process by forking: nothing to watch.
#include "module/forks.hpp"

void watch_forks() {}
