#!/usr/bin/env bash
# Builds the Python module for 64-bit Windows with zig, in build/windows, for
# each version kadrix is built for: kadrix.cp3XX-win_amd64.pyd, the native
# core linked in, SDL2.dll delay-loaded (the module loads pysdl2-dll's copy
# itself at import). Then checks its import tables: python3XX.dll, KERNEL32
# and the UCRT's api-ms-win-crt-* DLLs at load time, and SDL2.dll
# delay-loaded, nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/pythons.sh
source tools/pythons.sh

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
bash tools/setup.sh --debs googletest cmake
bash tools/windows_sdk.sh
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
sdk="$PWD/build/windows-sdk"
python="$PWD/.venv-wheel/bin/python"

configure build/windows x86_64-windows-gnu Windows \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tools/wine.sh"
cmake --build build/windows -j2 --target kadrix_core

pybind11="$("$python" -c 'import pybind11; print(pybind11.get_include())')"
# Usage: module X.Y   builds and checks the module for CPython X.Y
module() {
  local version="$1" nodot="${1/./}" dir="build/windows/module-$1" objects
  local module="build/windows/kadrix.cp$nodot-win_amd64.pyd"
  unity "$dir/kadrix_module.cpp" src/module/*.cpp src/module/win32/*.cpp \
    src/module/generic/forks.cpp src/*/bindings.cpp
  compile_each x86_64-windows-gnu "$dir" -std=c++17 -O2 -DNDEBUG \
    -fvisibility=hidden -Wall -Wextra -Werror -Isrc -isystem "$sdk/include/python$version" \
    -isystem "$pybind11" -isystem "$sdk/include/SDL2" -- "$dir/kadrix_module.cpp"
  link_delayed SDL2.dll c++ -target x86_64-windows-gnu -shared -O2 -g0 "${objects[@]}" \
    build/windows/libkadrix_core.a "$sdk/lib/libpython$nodot.dll.a" "$sdk/lib/libSDL2.dll.a" \
    -o "$module"

  "$python" tools/pe.py imports "$module" > "$dir/imports.txt"
  "$python" tools/pe.py delayimports "$module" > "$dir/delayimports.txt"
  if grep -v -i -x -E "python$nodot\.dll|KERNEL32\.dll|api-ms-win-crt-[a-z0-9-]+\.dll" \
       "$dir/imports.txt"; then
    echo "The Windows module for $version imports more than Python and Windows itself (above)." >&2
    return 1
  fi
  if [ "$(cat "$dir/delayimports.txt")" != SDL2.dll ]; then
    echo "The Windows module for $version delay-loads $(paste -sd ' ' "$dir/delayimports.txt")," \
      "not SDL2.dll alone." >&2
    return 1
  fi
  echo "Windows module for $version: imports $(paste -sd ' ' "$dir/imports.txt");" \
    "delay-loads SDL2.dll"
}
# Each version's module beside the others': one compile each.
pids=()
for version in "${pythons[@]}"; do
  module "$version" & pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done
