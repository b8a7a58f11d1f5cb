#!/usr/bin/env bash
# Gathers what building kadrix for macOS needs besides CPython's headers
# (tools/macos_python), in build/macos-sdk: pysdl2-dll's universal2 wheel
# (arm64 and x86_64), whose SDL2.framework brings the library and the
# headers it was built from, with a CMake config naming both.
# Usage: tools/macos_sdk.sh   (prints nothing when the folder is complete)
set -euo pipefail
cd "$(dirname "$0")/.."

sdk="$PWD/build/macos-sdk"
[ -f "$sdk/.complete" ] && exit 0
KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
python="$PWD/.venv-wheel/bin/python"
rm -rf "$sdk"
mkdir -p "$sdk/wheel" "$sdk/cmake"
"$python" -m pip download -q --no-deps --only-binary=:all: --platform macosx_11_0_universal2 \
  --python-version 3.13 -d "$sdk/wheel" "pysdl2-dll>=2.32,<3"
"$python" -m zipfile -e "$sdk"/wheel/pysdl2_dll-*.whl "$sdk/pysdl2-dll"

# The framework's headers include each other as <SDL2/...>, as a compiler
# on a Mac finds them through the framework; here, through include/SDL2.
# A linker finds a framework's library as SDL2.framework/SDL2, a link that
# the wheel cannot hold; here it is in Frameworks/.
mkdir -p "$sdk/include" "$sdk/Frameworks/SDL2.framework"
ln -s ../pysdl2-dll/sdl2dll/dll/SDL2.framework/Versions/A/Headers "$sdk/include/SDL2"
ln -s ../../pysdl2-dll/sdl2dll/dll/SDL2.framework/Versions/A/SDL2 \
  "$sdk/Frameworks/SDL2.framework/SDL2"

# macOS keeps iconv in a library of its own, /usr/lib/libiconv.2.dylib,
# which zig's copy of Apple's stubs lacks: a stub of the three functions
# that kadrix calls, for the linker to name that library.
mkdir -p "$sdk/lib"
cat > "$sdk/lib/libiconv.tbd" <<'TBD'
--- !tapi-tbd
tbd-version: 4
targets: [ x86_64-macos, arm64-macos ]
install-name: '/usr/lib/libiconv.2.dylib'
current-version: 7
compatibility-version: 7
exports:
  - targets: [ x86_64-macos, arm64-macos ]
    symbols: [ _iconv, _iconv_close, _iconv_open ]
...
TBD

cat > "$sdk/cmake/sdl2-config.cmake" <<'CMAKE'
# SDL2 for macOS: pysdl2-dll's SDL2.framework, its library and headers.
set(_sdk "${CMAKE_CURRENT_LIST_DIR}/..")
add_library(SDL2::SDL2 SHARED IMPORTED)
set_target_properties(SDL2::SDL2 PROPERTIES
  IMPORTED_LOCATION "${_sdk}/pysdl2-dll/sdl2dll/dll/SDL2.framework/Versions/A/SDL2"
  INTERFACE_INCLUDE_DIRECTORIES "${_sdk}/include/SDL2;${_sdk}/include")
CMAKE
touch "$sdk/.complete"
