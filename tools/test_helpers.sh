#!/usr/bin/env bash
# The test suite's preload library (tests/sdl_shim.c), built here for the
# Linux machines that test a wheel with no compiler of their own (the
# workflow's test jobs): build/test-helpers/linux-ARCH/libsdl_shim.so for
# x86_64 and aarch64, with zig, for glibc 2.17 and newer. The suite finds
# it through KADRIX_SDL_SHIM (tools/job_test.sh sets it).
# Usage: tools/test_helpers.sh   (after tools/wheel.sh, which brings zig)
set -euo pipefail
cd "$(dirname "$0")/.."

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
zig="$(zig_path)"
for arch in x86_64 aarch64; do
  out="build/test-helpers/linux-$arch"
  mkdir -p "$out"
  "$zig" cc -target "$arch-linux-gnu.2.17" -O2 -shared -fPIC -o "$out/libsdl_shim.so" \
    tests/sdl_shim.c -ldl
done
