#!/usr/bin/env bash
# Builds kadrix a second time with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the native tests and the whole Python suite against that build.
set -euo pipefail
cd "$(dirname "$0")/.."

KADRIX_VENV=.venv-asan bash tools/setup.sh test \
  -C build-dir=build/asan -C cmake.build-type=RelWithDebInfo \
  -C cmake.define.KADRIX_SANITIZE=ON -C cmake.define.KADRIX_WERROR=ON

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cmake -S . -B build/native-asan -DKADRIX_NATIVE_TESTS=ON -DKADRIX_SANITIZE=ON -DKADRIX_WERROR=ON
cmake --build build/native-asan -j2
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" ctest --test-dir build/native-asan --output-on-failure

# The interpreter itself is not instrumented: the runtime must be loaded first,
# and Python's own allocator must step aside so that ASan sees every block.
# libstdc++ is preloaded too: the interpreter does not link it, and without it
# ASan cannot find the real __cxa_throw when the binding layer throws.
# Leak checking stays off here: the interpreter keeps memory until exit by design;
# the valgrind run of the normal build checks what our module loses.
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so.6)" \
PYTHONMALLOC=malloc \
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
  .venv-asan/bin/python -m pytest --capture=sys -p no:cacheprovider "$@"
