#!/usr/bin/env bash
# Installs this machine's binary wheel from dist/ into a fresh Python 3.13
# environment and runs the Python suite against it, in a private mount
# namespace where the system's libSDL2 and the compilers are covered by
# /dev/null: kadrix must run on pysdl2-dll's SDL alone, as on a machine that
# has nothing but Python.
# Usage: tools/test_wheel.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

venv=.venv-wheel-test
rm -rf "$venv"
KADRIX_VENV="$venv" bash tools/setup.sh --bare
# The wheel of the environment's Python version.
tag="$("$venv/bin/python" -c 'import sys; print("cp%d%d" % sys.version_info[:2])')"
wheel="$(ls dist/kadrix-*-"$tag-$tag"-manylinux*_"$(uname -m)".whl)"
start=$EPOCHREALTIME
"$venv/bin/python" -m pip install -q "$wheel"
awk -v s="$start" -v e="$EPOCHREALTIME" \
  'BEGIN { printf "kadrix installed from the wheel in %.2f s\n", e - s }'
"$venv/bin/python" -m pip install -q "$wheel" --group test

# Built now, while there still is a compiler; the tests preload it.
shim="$PWD/build/wheel-test/libsdl_shim.so"
mkdir -p "$(dirname "$shim")"
gcc -shared -fPIC -o "$shim" tests/sdl_shim.c -ldl

hidden=""
for file in /usr/lib/x86_64-linux-gnu/libSDL2*.so* .venv-wheel/lib/python3.13/site-packages/ziglang/zig \
            "${XDG_CACHE_HOME:-$HOME/.cache}"/kadrix/zig/*/zig; do
  [ -e "$file" ] && hidden+="$(readlink -f "$file")"$'\n'
done
for tool in gcc g++ cc c++ cpp clang clang++ zig; do
  path="$(command -v "$tool" 2>/dev/null)" && hidden+="$(readlink -f "$path")"$'\n'
done

# Without root, a user namespace lends the rights to mount.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
export KADRIX_WHEEL="$PWD/$wheel" KADRIX_SDL_SHIM="$shim" KADRIX_HIDDEN="$hidden"
unshare "${as_root[@]}" --mount --propagation private bash -c '
  set -euo pipefail
  while read -r file; do
    [ -n "$file" ] && mount --bind /dev/null "$file"
  done < <(printf "%s" "$KADRIX_HIDDEN" | sort -u)
  venv="$1"; shift
  exec "$venv/bin/python" -m pytest -p no:cacheprovider "$@"
' _ "$venv" "$@"
