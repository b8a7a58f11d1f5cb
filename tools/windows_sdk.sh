#!/usr/bin/env bash
# Gathers what building kadrix for 64-bit Windows needs, in build/windows-sdk:
# - CPython 3.13's headers, from Debian 13's python3.13 source package, with
#   PC/pyconfig.h.in as pyconfig.h (the Windows installer ships it so), and
#   an import library of python313.dll made from what they declare; for each
#   newer version, the same from Debian's binary packages of it
#   (tools/derived_python/windows.sh);
# - SDL's headers, from Debian 13's libsdl2 source package;
# - pysdl2-dll's SDL2.dll for Windows, and an import library made from its
#   own export table, with a CMake config naming both;
# - pysdl2-dll 2.0.16's SDL2.dll in old/, an SDL too old for kadrix (it
#   lacks SDL_RenderGeometry), for the tests that must refuse it.
# Usage: tools/windows_sdk.sh   (prints nothing when the folder is complete)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/pythons.sh
source tools/pythons.sh

sdk="$PWD/build/windows-sdk"
# Complete for the recipe and the versions it was made for: a folder made
# before a version was added to tools/pythons.txt is made anew.
made_for="$(cat tools/windows_sdk.sh tools/derived_python/windows.sh tools/pythons.txt | sha256sum)"
[ "$(cat "$sdk/.complete" 2>/dev/null)" = "$made_for" ] && exit 0
KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
python="$PWD/.venv-wheel/bin/python"
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
zig="$(zig_path)"

rm -rf "$sdk"
mkdir -p "$sdk/include" "$sdk/bin" "$sdk/lib" "$sdk/cmake" "$sdk/old"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shellcheck source=tools/debian_source.sh
source tools/debian_source.sh
debian_source "$work" python3.13 libsdl2

tar -xJf "$work"/python3.13_*.orig.tar.xz -C "$work" --wildcards '*/Include' '*/PC/pyconfig.h.in'
cp -r "$work"/Python-*/Include "$sdk/include/python3.13"
cp "$work"/Python-*/PC/pyconfig.h.in "$sdk/include/python3.13/pyconfig.h"
"$python" tools/pe.py python "$sdk/include/python3.13" > "$work/python313.def"
"$zig" dlltool -m i386:x86-64 -d "$work/python313.def" -l "$sdk/lib/libpython313.dll.a"
for version in "${pythons[@]}"; do
  [ "$version" = 3.13 ] ||
    bash tools/derived_python/windows.sh "$version" "$sdk/include/python3.13/pyconfig.h" "$sdk"
done
tar -xzf "$work"/libsdl2_*.orig.tar.gz -C "$work" --wildcards '*/include'
cp -r "$work"/SDL2-*/include "$sdk/include/SDL2"

"$python" -m pip download -q --no-deps --only-binary=:all: --platform win_amd64 \
  --python-version 3.13 -d "$work/wheels" "pysdl2-dll>=2.32,<3"
"$python" -m zipfile -e "$work"/wheels/pysdl2_dll-*.whl "$work/pysdl2-dll"
cp "$work/pysdl2-dll/sdl2dll/dll/SDL2.dll" "$sdk/bin/"
"$python" -m pip download -q --no-deps --only-binary=:all: --platform win_amd64 \
  --python-version 3.13 -d "$work/old-wheel" "pysdl2-dll==2.0.16"
"$python" -m zipfile -e "$work"/old-wheel/pysdl2_dll-*.whl "$work/old-pysdl2-dll"
cp "$work/old-pysdl2-dll/sdl2dll/dll/SDL2.dll" "$sdk/old/"
"$python" tools/pe.py def "$sdk/bin/SDL2.dll" > "$work/SDL2.def"
"$zig" dlltool -m i386:x86-64 -d "$work/SDL2.def" -l "$sdk/lib/libSDL2.dll.a"

cat > "$sdk/cmake/sdl2-config.cmake" <<'CMAKE'
# SDL2 for Windows: pysdl2-dll's SDL2.dll, its import library and SDL's headers.
add_library(SDL2::SDL2 SHARED IMPORTED)
set_target_properties(SDL2::SDL2 PROPERTIES
  IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/../bin/SDL2.dll"
  IMPORTED_IMPLIB "${CMAKE_CURRENT_LIST_DIR}/../lib/libSDL2.dll.a"
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../include/SDL2")
CMAKE
echo "$made_for" > "$sdk/.complete"
