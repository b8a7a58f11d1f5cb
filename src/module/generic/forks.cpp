// Where no process is made by forking (Windows): nothing to watch.
#include "module/forks.hpp"

void watch_forks() {}
