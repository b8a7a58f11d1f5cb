#!/usr/bin/env bash
# Builds CPython 3.13 for 64-bit Windows and prints its folder; see this
# folder's README.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."

KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel >&2
bash tools/setup.sh --debs wine64 patch >&2
# shellcheck source=tools/debian_source.sh
source tools/debian_source.sh
# shellcheck source=tools/cache.sh
source tools/cache.sh
apt_dir="${XDG_CACHE_HOME:-$HOME/.cache}/kadrix/windows-python"
mkdir -p "$apt_dir"
version="$(debian_source_version "$apt_dir" python3.13)"
[ -n "$version" ] || { echo "Debian 13 has no python3.13 source package." >&2; exit 1; }
if cache_lookup windows-python "$version-$(recipe_hash "$here"/build.sh "$here"/build.py "$here"/patches/*.patch)"; then
  echo "$cache"
  exit 0
fi
work="$cache_work"
debian_source "$work" python3.13 zlib libffi
for tarball in "$work"/python3.13_*.orig.tar.xz "$work"/zlib_*.orig.tar.* "$work"/libffi_*.orig.tar.*; do
  tar -xf "$tarball" -C "$work"
done
src="$(echo "$work"/Python-3.13.*)"
for change in "$here"/patches/*.patch; do
  patch -s -p1 -d "$src" < "$change"
done

# The frozen modules (importlib, getpath and the rest): bytecode, the same
# on every platform, that the release's Makefile writes. This machine's
# Python 3.13 writes it with CPython's freezer in Python
# (Programs/_freeze_module.py), as CPython's own cross builds do, instead
# of a native build of CPython's core that compiles the freezer in C first.
freeze=("$PWD/.venv-wheel/bin/python" -I)
mkdir -p "$work/native"
(cd "$work/native" && "$src/configure" -q --without-ensurepip > /dev/null &&
 make -s -j"$(nproc)" PYTHON_FOR_FREEZE="${freeze[*]}" \
   FREEZE_MODULE_BOOTSTRAP="${freeze[*]} $src/Programs/_freeze_module.py" \
   FREEZE_MODULE="${freeze[*]} $src/Programs/_freeze_module.py" \
   FREEZE_MODULE_BOOTSTRAP_DEPS= FREEZE_MODULE_DEPS= \
   Python/frozen.o Python/frozen_modules/getpath.h > /dev/null 2>&1)

# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
.venv-wheel/bin/python "$here"/build.py --zig "$(zig_path)" --source "$src" --frozen "$work/native" \
  --zlib "$(echo "$work"/zlib-*/)" --libffi "$(echo "$work"/libffi-*/)" \
  --build "$work/build" --out "$work/python" >&2
# Compiled once here, so that every test's interpreter finds the bytecode
# written and the cached folder does not change under later runs.
bash tools/wine.sh "$work/python/python.exe" -m compileall -q "$work/python/Lib" > /dev/null
cache_store "$work/python"
echo "$cache"
