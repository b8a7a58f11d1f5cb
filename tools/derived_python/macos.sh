#!/usr/bin/env bash
# CPython X.Y's headers for macOS, and prints the folder that holds
# include/pythonX.Y and configure.txt, as tools/macos_python/build.sh does
# for 3.13, whose source configure runs on. For a newer version, whose
# source this machine cannot download (see README.md here): Debian's
# Include/ of that version (tools/python_headers.sh) with 3.13's
# pyconfig.h for macOS, and 3.13's configure.txt with the version's own tag
# in the extension suffix, in build/derived-python/macos-X.Y.
# Usage: tools/derived_python/macos.sh X.Y
set -euo pipefail
cd "$(dirname "$0")/../.."

version="$1"
macos313="$(bash tools/macos_python/build.sh)"
if [ "$version" = 3.13 ]; then
  echo "$macos313"
  exit 0
fi
debian="$(bash tools/python_headers.sh "$version" amd64)"
out="$PWD/build/derived-python/macos-$version"
rm -rf "$out"
mkdir -p "$out/include"
cp -r "$debian/usr/include/python$version" "$out/include/"
cp "$macos313/include/python3.13/pyconfig.h" "$out/include/python$version/"
sed "s/cpython-313-/cpython-${version/./}-/" "$macos313/configure.txt" > "$out/configure.txt"
echo "$out"
