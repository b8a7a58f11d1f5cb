#!/usr/bin/env bash
# Runs the Python suite against the aarch64 wheel from dist/ on a real
# aarch64 Python 3.13: a Debian 13 arm64 system in build/aarch64-root, whose
# programs run under qemu's user-mode emulation (tools/in_emulated_root.sh).
# Windows open on an Xvfb of that system, as elsewhere. With --python, the
# wheel of another version listed in tools/pythons.txt, on an arm64 system
# of the Debian suite whose own Python it is (build/aarch64-root-cpXY).
# Usage: tools/test_wheel_aarch64.sh [--python VERSION] [pytest option...]
#        (after tools/wheel.sh)
#        tools/test_wheel_aarch64.sh --prepare   (only the system, which needs no wheel)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --debs mmdebstrap
KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
# shellcheck source=tools/pythons.sh
source tools/pythons.sh
version="${pythons[0]}" suffix=""
if [ "${1:-}" = --python ]; then
  version="$2"
  shift 2
  [ "$version" = "${pythons[0]}" ] || suffix="-$(python_tag "$version")"
fi
# The version of this machine's Python, which compiles bytecode below.
ours="$(.venv-wheel/bin/python -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
tag="$(python_tag "$version")"
suite="$(python_suite "$version")"
[ -n "$suite" ] || { echo "tools/pythons.txt lists no Python $version" >&2; exit 1; }
root="$PWD/build/aarch64-root$suffix"
KADRIX_ROOT_SUITE="$suite" bash tools/emulated_root.sh "$root" bash dash coreutils \
  "python$version" "python$version-venv" xvfb xauth \
  xdotool binutils util-linux mount libc-bin libgl1 libegl1 libgl1-mesa-dri libx11-6 \
  libx11-xcb1 libxext6 libxcursor1 libxi6 libxrandr2 libxss1 libxxf86vm1 libxfixes3 libxkbcommon0

# Unpacked, the system has no bytecode for Python's own library, and under
# emulation every import would compile it again. Bytecode is the same on
# every architecture, so this machine's Python compiles it once (for
# another version than its own, the first run of each module writes it).
if [ "$version" = "$ours" ]; then
  .venv-wheel/bin/python -m compileall -q -j0 -s "$root" -p / "$root/usr/lib/python$version" || true
fi
# The loader's cache, which the tests read, as installing would have made it.
bash tools/in_emulated_root.sh "$root" /sbin/ldconfig
[ "${1:-}" = --prepare ] && exit 0
wheel="$(ls dist/kadrix-*-"$tag-$tag"-manylinux_2_28_aarch64.whl)"

# kadrix and what the tests need go into a virtual environment of the
# system's Python, fetched and installed by this machine's pip for
# aarch64 (pip itself would take minutes to start under emulation), with
# the same choice of wheels that pip makes there. The environment lies in
# the clone (the system is shared by every clone, through the cache), which
# the system sees at /src.
venv="build/aarch64-venv$suffix"
site="$venv/lib/python$version/site-packages"
rm -rf "$venv"
start=$EPOCHREALTIME
bash tools/in_emulated_root.sh "$root" "/usr/bin/python$version" -m venv --without-pip "/src/$venv"
.venv-wheel/bin/python -m pip install -q --target "$site" --platform manylinux_2_28_aarch64 \
  --python-version "$version" --implementation cp --abi "$tag" --only-binary=:all: "$wheel" \
  --group test
if [ "$version" = "$ours" ]; then
  .venv-wheel/bin/python -m compileall -q -j0 -s "$PWD" -p /src "$PWD/$site" || true
fi
awk -v s="$start" -v e="$EPOCHREALTIME" \
  'BEGIN { printf "kadrix installed in the aarch64 system in %.1f s\n", e - s }'

# The preload library that the window tests use, built for aarch64 here.
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh
zig="$(zig_path)"
shim="$PWD/build/aarch64-shim$suffix/libsdl_shim.so"
mkdir -p "$(dirname "$shim")"
"$zig" cc -target aarch64-linux-gnu.2.17 -shared -fPIC -o "$shim" tests/sdl_shim.c \
  -I"$PWD/build/aarch64-sdk/usr/include/SDL2" -isystem "$PWD/build/wheel-include-aarch64-cp313" \
  -D_REENTRANT

# Hypothesis works out its Unicode tables once and keeps them in the
# folder .hypothesis/ of the directory it runs in (here the clone's root);
# emulated, each worker would spend minutes on them. They depend on the
# Unicode version alone, so this machine's Python works them out first,
# with the emulated system's own copy of Hypothesis (pure Python).
.venv-wheel/bin/python -W ignore - "$site" <<'PY' || true
import sys
sys.path.insert(0, sys.argv[1])
from hypothesis import strategies as st
st.text(alphabet=st.characters(codec="utf-8")).example()
PY

KADRIX_EMULATED=qemu-aarch64 KADRIX_WHEEL="/src/$wheel" \
KADRIX_SDL_SHIM="/src/${shim#"$PWD"/}" \
  exec bash tools/in_emulated_root.sh "$root" "/src/$venv/bin/python" -m pytest -p no:cacheprovider "$@"
