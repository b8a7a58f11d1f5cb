#!/usr/bin/env bash
# What building a module for CPython X.Y on 64-bit Windows needs, for a
# version whose source this machine cannot download (see README.md here):
# - OUT/include/pythonX.Y: Debian's Include/ of that version
#   (tools/python_headers.sh), with 3.13's Windows pyconfig.h
#   (PC/pyconfig.h.in, given as PYCONFIG) as pyconfig.h, the names of the
#   import libraries that MSVC links by itself changed to X.Y's;
# - OUT/lib/libpythonXY.dll.a: an import library of pythonXY.dll, made from
#   what those headers declare it exports (tools/pe.py python).
# Usage: tools/derived_python/windows.sh X.Y PYCONFIG OUT
set -euo pipefail
cd "$(dirname "$0")/../.."

version="$1" pyconfig="$2" out="$3"
nodot="${version/./}"
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
debian="$(bash tools/python_headers.sh "$version" amd64)"
include="$out/include/python$version"
rm -rf "$include"
mkdir -p "$out/include" "$out/lib"
cp -r "$debian/usr/include/python$version" "$include"
sed "s/\"python313/\"python$nodot/" "$pyconfig" > "$include/pyconfig.h"
.venv-wheel/bin/python tools/pe.py python "$include" > "$out/lib/python$nodot.def"
"$(zig_path)" dlltool -m i386:x86-64 -d "$out/lib/python$nodot.def" -l "$out/lib/libpython$nodot.dll.a"
