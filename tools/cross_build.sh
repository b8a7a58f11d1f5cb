#!/usr/bin/env bash
# Builds kadrix's native code for the systems this machine is not, with zig:
# - Windows x86_64: the native core and its tests, run under Wine against
#   pysdl2-dll's SDL2.dll; the loader test, which delay-loads SDL2.dll as the
#   module does; then the Python module itself (tools/windows_module.sh).
# macOS's build is tools/macos_module.sh, which tools/wheel.sh runs.
# The window and loader tests of the Windows build run from the Python
# suite: tests/test_windows.py, with KADRIX_WINDOWS_BUILD naming build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
bash tools/setup.sh --debs googletest wine64 cmake
bash tools/windows_sdk.sh
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
python="$PWD/.venv-wheel/bin/python"
zig="$(zig_path)"
sdk="$PWD/build/windows-sdk"

configure build/windows x86_64-windows-gnu Windows \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tools/wine.sh"
cmake --build build/windows -j2
cp "$sdk/bin/SDL2.dll" build/windows/tests/native/
# One process for all the cases: Wine takes seconds to start each one.
bash tools/wine.sh build/windows/tests/native/kadrix_native_tests.exe

# The window probe again, beside a stand-in SDL2.dll that refuses windows.
shim=build/windows/shim
mkdir -p "$shim"
"$python" tools/pe.py forward "$sdk/bin/SDL2.dll" SDL2_real.dll SDL_CreateWindow > "$shim/SDL2.def"
"$zig" cc -target x86_64-windows-gnu -shared -o "$shim/SDL2.dll" tests/sdl_shim_windows.c \
  "$shim/SDL2.def"
cp "$sdk/bin/SDL2.dll" "$shim/SDL2_real.dll"
cp build/windows/tests/native/kadrix_window_probe.exe "$shim/"
# The suite under Wine (tools/test_windows_python.sh) needs nothing more of
# this build than the stand-in: `make check` (tools/check.py) starts it now.
[ -z "${KADRIX_CHECK_MARKS:-}" ] || touch "$KADRIX_CHECK_MARKS/windows-build:shim"

# The loader test, with SDL2.dll in a folder of its own, away from the
# program and off PATH, as pysdl2-dll installs it.
loader=build/windows/loader
mkdir -p "$loader/bin" "$loader/sdl2dll/dll" "$loader/sdl2dll/old"
cp "$sdk/bin/SDL2.dll" "$loader/sdl2dll/dll/"
cp "$sdk/old/SDL2.dll" "$loader/sdl2dll/old/"
link_delayed SDL2.dll c++ -target x86_64-windows-gnu -municode -std=c++17 -O2 -Wall -Wextra \
  -Werror -Isrc -isystem "$sdk/include/SDL2" tests/native/win32/test_sdl_loader.cpp \
  src/module/win32/sdl_loader.cpp "$sdk/lib/libSDL2.dll.a" -lpsapi \
  -o "$loader/bin/kadrix_sdl_loader_test.exe"

bash tools/windows_module.sh
