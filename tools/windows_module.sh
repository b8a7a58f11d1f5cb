#!/usr/bin/env bash
# Builds the Python module for 64-bit Windows with zig, in build/windows:
# kadrix.cp313-win_amd64.pyd, the native core linked in, SDL2.dll
# delay-loaded (the module loads pysdl2-dll's copy itself at import). Then
# checks its import tables: python313.dll, KERNEL32 and the UCRT's
# api-ms-win-crt-* DLLs at load time, and SDL2.dll delay-loaded, nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."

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
module=build/windows/kadrix.cp313-win_amd64.pyd
unity build/windows/module/kadrix_module.cpp src/module/*.cpp src/module/win32/*.cpp \
  src/module/generic/forks.cpp src/*/bindings.cpp
compile_each x86_64-windows-gnu build/windows/module -std=c++17 -O2 -DNDEBUG \
  -fvisibility=hidden -Wall -Wextra -Werror -Isrc -isystem "$sdk/include/python" \
  -isystem "$pybind11" -isystem "$sdk/include/SDL2" -- build/windows/module/kadrix_module.cpp
link_delayed SDL2.dll c++ -target x86_64-windows-gnu -shared -O2 -g0 "${objects[@]}" \
  build/windows/libkadrix_core.a "$sdk/lib/libpython313.dll.a" "$sdk/lib/libSDL2.dll.a" -o "$module"

"$python" tools/pe.py imports "$module" > build/windows/module-imports.txt
"$python" tools/pe.py delayimports "$module" > build/windows/module-delayimports.txt
if grep -v -i -x -E 'python313\.dll|KERNEL32\.dll|api-ms-win-crt-[a-z0-9-]+\.dll' \
     build/windows/module-imports.txt; then
  echo "The Windows module imports more than Python and Windows itself (above)." >&2
  exit 1
fi
if [ "$(cat build/windows/module-delayimports.txt)" != SDL2.dll ]; then
  echo "The Windows module delay-loads $(paste -sd ' ' build/windows/module-delayimports.txt)," \
    "not SDL2.dll alone." >&2
  exit 1
fi
echo "Windows module: imports $(paste -sd ' ' build/windows/module-imports.txt);" \
  "delay-loads SDL2.dll"
