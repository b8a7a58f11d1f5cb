#!/usr/bin/env bash
# Builds kadrix's native code for the systems this machine is not, with zig:
# - Windows x86_64: the native core and its tests, run under Wine against
#   pysdl2-dll's SDL2.dll, then the Python module (win_amd64), whose import
#   table may name only python313.dll, SDL2.dll and Windows' own DLLs;
# - macOS arm64: the native core, compiled only (nothing here runs Mach-O).
# The window test of the Windows build runs from the Python suite:
# tests/test_windows.py, with KADRIX_WINDOWS_BUILD naming build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
bash tools/setup.sh --debs googletest wine64 cmake
bash tools/windows_sdk.sh
python="$PWD/.venv-wheel/bin/python"
zig="$("$python" -c 'import ziglang, pathlib; print(pathlib.Path(ziglang.__file__).with_name("zig"))')"
sdk="$PWD/build/windows-sdk"

# CMake wants one program per tool; zig is one program for all of them.
# Usage: zig_tools TARGET   (prints the folder of the wrappers)
zig_tools() {
  local dir="$PWD/build/zig-$1" tool
  mkdir -p "$dir"
  for tool in cc c++ ar ranlib; do
    printf '#!/bin/sh\nexec "%s" %s %s "$@"\n' "$zig" "$tool" \
      "$([ "$tool" = cc ] || [ "$tool" = c++ ] && echo "-target $1")" > "$dir/$tool"
    chmod +x "$dir/$tool"
  done
  echo "$dir"
}

# Usage: configure BUILD_DIR TARGET SYSTEM [cmake option...]
configure() {
  local build="$1" tools
  tools="$(zig_tools "$2")"
  cmake -S . -B "$build" -DCMAKE_SYSTEM_NAME="$3" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$tools/cc" -DCMAKE_CXX_COMPILER="$tools/c++" \
    -DCMAKE_AR="$tools/ar" -DCMAKE_RANLIB="$tools/ranlib" \
    -DKADRIX_NATIVE_TESTS=ON -DKADRIX_WERROR=ON -DKADRIX_GTEST_SOURCE=/usr/src/googletest \
    -DSDL2_DIR="$sdk/cmake" "${@:4}" > /dev/null
}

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

# The Python module for win_amd64: the bindings over the core built above.
pybind11="$("$python" -c 'import pybind11; print(pybind11.get_include())')"
module=build/windows/kadrix.cp313-win_amd64.pyd
"$zig" c++ -target x86_64-windows-gnu -shared -std=c++17 -O2 -DNDEBUG -fvisibility=hidden \
  -Wall -Wextra -Werror -Isrc -isystem "$sdk/include/python" -isystem "$pybind11" \
  -isystem "$sdk/include/SDL2" src/module/module.cpp src/module/sdl_turn.cpp src/*/bindings.cpp \
  build/windows/libkadrix_core.a "$sdk/lib/libpython313.dll.a" "$sdk/lib/libSDL2.dll.a" \
  -o "$module"
"$python" tools/pe.py imports "$module" > build/windows/module-imports.txt
if grep -v -i -x -E 'python313\.dll|SDL2\.dll|KERNEL32\.dll|api-ms-win-crt-[a-z0-9-]+\.dll' \
     build/windows/module-imports.txt; then
  echo "The Windows module imports more than Python, SDL and Windows itself (above)." >&2
  exit 1
fi
echo "Windows module: imports $(paste -sd ' ' build/windows/module-imports.txt)"

# Nothing is installed or linked into a bundle here, so no install_name_tool.
configure build/macos aarch64-macos Darwin -DCMAKE_INSTALL_NAME_TOOL="$(command -v true)"
cmake --build build/macos -j2 --target kadrix_core
echo "macOS arm64: the native core compiles."
