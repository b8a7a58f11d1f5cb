#!/usr/bin/env bash
# Builds the Python module for macOS with zig, in build/macos, for each
# version kadrix is built for: kadrix.cpython-3XX-darwin.so (the headers of
# 3.13 from tools/macos_python, of the newer ones from tools/derived_python),
# one file for arm64 and x86_64 (universal2),
# macOS 11 and newer, the native core linked in. SDL is pysdl2-dll's
# SDL2.framework, linked weakly through an rpath to the package beside the
# module (src/module/dyld/sdl_ready.cpp says why); Python's own symbols
# are left for the interpreter that loads the module, as in every macOS
# extension. zig signs the arm64 half ad hoc as it links, which Apple
# Silicon requires of all code; llvm-lipo joins the halves, each keeping its
# signature. Beside it, the same way to SDL in a small native test program,
# kadrix_sdl_framework_test. Nothing here runs Mach-O: tests/test_macos.py
# checks both files.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/pythons.sh
source tools/pythons.sh

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
bash tools/setup.sh --debs googletest cmake llvm-19
bash tools/macos_sdk.sh
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
zig="$(zig_path)"
sdk="$PWD/build/macos-sdk"
pybind11="$(.venv-wheel/bin/python -c 'import pybind11; print(pybind11.get_include())')"

mkdir -p build/macos
# Usage: core ARCH   builds the native core for one architecture
core() {
  local arch="$1" target="$1-macos.11.0"
  # Nothing is installed or linked into a bundle by CMake, so no install_name_tool.
  configure "build/macos-$arch" "$target" Darwin -DSDL2_DIR="$sdk/cmake" \
    -DCMAKE_INSTALL_NAME_TOOL="$(command -v true)"
  cmake --build "build/macos-$arch" -j2 --target kadrix_core
}

# Usage: half ARCH   builds the modules and the test program for one architecture
half() {
  local arch="$1" target="$1-macos.11.0" version dir name
  for version in "${pythons[@]}"; do
    dir="build/macos-$arch/module-$version" name="kadrix.cpython-${version/./}-darwin.so"
    unity "$dir/kadrix_module.cpp" \
      src/module/*.cpp src/module/posix/*.cpp src/module/dyld/*.cpp src/*/bindings.cpp
    compile_each "$target" "$dir" -std=c++17 -O2 -DNDEBUG \
      -fvisibility=hidden -Wall -Wextra -Werror -Isrc \
      -isystem "${python_headers[$version]}/include/python$version" \
      -isystem "$pybind11" -isystem "$sdk/include/SDL2" -isystem "$sdk/include" \
      -- "$dir/kadrix_module.cpp"
    "$zig" c++ -target "$target" -shared -O2 -g0 "${objects[@]}" "build/macos-$arch/libkadrix_core.a" \
      -Wl,-install_name,"$name" -Wl,-undefined,dynamic_lookup \
      -F "$sdk/Frameworks" -Wl,-weak_framework,SDL2 -Wl,-rpath,@loader_path/sdl2dll/dll \
      -L "$sdk/lib" -liconv -o "build/macos/$arch-$name"
  done
  # The module's way to SDL in a program of its own, for a Mac to run
  # (.github/workflows/wheels.yml): the framework in ../sdl2dll/dll.
  "$zig" c++ -target "$target" -std=c++17 -O2 -g0 -Wall -Wextra -Werror -Isrc \
    -isystem "$sdk/include/SDL2" -isystem "$sdk/include" tests/native/dyld/test_sdl_framework.cpp \
    src/module/dyld/sdl_framework.cpp -F "$sdk/Frameworks" -Wl,-weak_framework,SDL2 \
    -Wl,-rpath,@executable_path/../sdl2dll/dll -o "build/macos/kadrix_sdl_framework_test-$arch"
}

# The halves side by side. The first build for each target (CMake's check
# of the compiler) makes zig's C++ library for it, minutes of one core:
# those start first, while CPython's headers for macOS are configured.
core aarch64 & arm64=$!
core x86_64 & x86_64=$!
declare -A python_headers
for version in "${pythons[@]}"; do
  python_headers[$version]="$(bash tools/derived_python/macos.sh "$version")"
done
wait $arm64
wait $x86_64
half aarch64 & arm64=$!
half x86_64 & x86_64=$!
wait $arm64
wait $x86_64
for version in "${pythons[@]}"; do
  name="kadrix.cpython-${version/./}-darwin.so"
  llvm-lipo-19 -create "build/macos/aarch64-$name" "build/macos/x86_64-$name" \
    -output "build/macos/$name"
  echo "macOS module for $version: $(llvm-lipo-19 -archs "build/macos/$name")"
done
tests=(build/macos/kadrix_sdl_framework_test-aarch64 build/macos/kadrix_sdl_framework_test-x86_64)
llvm-lipo-19 -create "${tests[@]}" -output build/macos/kadrix_sdl_framework_test
