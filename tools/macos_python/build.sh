#!/usr/bin/env bash
# Makes CPython 3.13's headers for macOS, pyconfig.h among them, and prints
# the folder that holds include/python3.13; see this folder's README.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel >&2
bash tools/setup.sh --debs patch make >&2
# shellcheck source=tools/debian_source.sh
source tools/debian_source.sh
# shellcheck source=tools/cache.sh
source tools/cache.sh
apt_dir="${XDG_CACHE_HOME:-$HOME/.cache}/kadrix/macos-python"
mkdir -p "$apt_dir"
version="$(debian_source_version "$apt_dir" python3.13)"
[ -n "$version" ] || { echo "Debian 13 has no python3.13 source package." >&2; exit 1; }
if cache_lookup macos-python "$version-$(recipe_hash "$here"/build.sh "$here"/config.site "$here"/bin/* "$here"/patches/*.patch)"; then
  echo "$cache"
  exit 0
fi
work="$cache_work"
debian_source "$work" python3.13
tar -xf "$work"/python3.13_*.orig.tar.xz -C "$work"
src="$(echo "$work"/Python-3.13.*)"
for change in "$here"/patches/*.patch; do
  patch -s -p1 -d "$src" < "$change"
done

# One configure, for arm64: on macOS, Python.h includes pymacconfig.h after
# pyconfig.h, and that sets what differs between arm64 and x86_64 (the size
# of long double, the x87 and x86-64 assembly flags) from the compiler's
# own macros, as for python.org's universal2 build, whose pyconfig.h is
# made on one of its two architectures.
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
tools="$(zig_tools aarch64-macos.11.0)"
build_python="$PWD/.venv-wheel/bin/python"
mkdir -p "$work/build"
(cd "$work/build" &&
 PATH="$here/bin:$PATH" CONFIG_SITE="$here/config.site" MACOSX_DEPLOYMENT_TARGET=11.0 \
 CC="$tools/cc" CXX="$tools/c++" AR="$tools/ar" \
 "$src/configure" -q --build=x86_64-pc-linux-gnu --host=aarch64-apple-darwin20.0.0 \
   --with-build-python="$build_python" \
   --without-ensurepip > configure.log 2>&1) || {
  tail -40 "$work/build/configure.log" >&2
  exit 1
}

mkdir -p "$work/out/include"
cp -r "$src/Include" "$work/out/include/python3.13"
cp "$work/build/pyconfig.h" "$work/out/include/python3.13/"
grep -E '^(SOABI|EXT_SUFFIX|MACHDEP)=' "$work/build/Makefile" | tr -d '\t' > "$work/out/configure.txt"
cache_store "$work/out"
echo "$cache"
