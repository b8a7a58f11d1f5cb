#!/usr/bin/env bash
# Runs the Python suite against the aarch64 wheel from dist/ on a real
# aarch64 Python 3.13: a Debian 13 arm64 system in build/aarch64-root, whose
# programs run under qemu's user-mode emulation. Windows open on an Xvfb of
# that system, as elsewhere. Nothing there is installed from the network:
# pip takes what it needs from wheels fetched here first.
# Usage: tools/test_wheel_aarch64.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --debs qemu-user-static mmdebstrap
KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel
wheel="$(ls dist/kadrix-*-manylinux_2_28_aarch64.whl)"
root="$PWD/build/aarch64-root"
bash tools/emulated_root.sh "$root" bash coreutils python3.13 python3.13-venv xvfb xauth xdotool binutils \
  util-linux mount libc-bin libgl1 libegl1 libgl1-mesa-dri libx11-6 libx11-xcb1 libxext6 \
  libxcursor1 libxi6 libxrandr2 libxss1 libxxf86vm1 libxfixes3 libxkbcommon0

# Unpacked, the system has no bytecode for Python's own library, and under
# emulation every import would compile it again. Bytecode is the same on
# every architecture, so this machine's Python 3.13 compiles it once.
.venv-wheel/bin/python -m compileall -q -j0 -s "$root" -p / "$root/usr/lib/python3.13" || true

wheels="$PWD/build/aarch64-wheels"
start=$EPOCHREALTIME
.venv-wheel/bin/python -m pip download -q --dest "$wheels" --platform manylinux_2_28_aarch64 \
  --python-version 3.13 --only-binary=:all: "$wheel[test]"
awk -v s="$start" -v e="$EPOCHREALTIME" \
  'BEGIN { printf "aarch64 test dependencies fetched in %.1f s\n", e - s }'

# The preload library that the window tests use, built for aarch64 here.
zig="$(.venv-wheel/bin/python -c 'import ziglang, pathlib; print(pathlib.Path(ziglang.__file__).with_name("zig"))')"
shim="$PWD/build/aarch64-shim/libsdl_shim.so"
mkdir -p "$(dirname "$shim")"
"$zig" cc -target aarch64-linux-gnu.2.17 -shared -fPIC -o "$shim" tests/sdl_shim.c \
  -I"$PWD/build/aarch64-sdk/usr/include/SDL2" -isystem "$PWD/build/wheel-include-aarch64" \
  -D_REENTRANT

# In a user namespace of its own, the kernel lends this run a binfmt_misc of
# its own too, so qemu runs arm64 programs here without touching the machine.
# The system is bound onto itself, so that tests can make mount namespaces
# inside it.
unshare --user --map-root-user --mount --pid --fork --propagation private bash -c '
  set -euo pipefail
  root="$1" repo="$2" wheels="$3" shim="$4" wheel="$5"
  shift 5
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  sed -e "s|:[^:]*:[A-Z]*\$|:/usr/bin/qemu-aarch64-static:FOC|" \
    /usr/lib/binfmt.d/qemu-aarch64.conf > /proc/sys/fs/binfmt_misc/register
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mkdir -p "$root/src" "$root/wheels" "$root/shim"
  mount --bind "$repo" "$root/src"
  mount --bind "$wheels" "$root/wheels"
  mount --bind "$(dirname "$shim")" "$root/shim"
  exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 KADRIX_EMULATED=qemu-aarch64 \
    KADRIX_WHEEL="/src/$wheel" KADRIX_SDL_SHIM="/shim/$(basename "$shim")" \
    /bin/bash -c "
      set -euo pipefail
      ldconfig
      rm -rf /opt/venv
      python3.13 -m venv /opt/venv
      start=\${EPOCHREALTIME/./}
      /opt/venv/bin/python -m pip install -q --no-index --find-links /wheels \"\$KADRIX_WHEEL[test]\"
      echo \"kadrix and its test dependencies installed in the aarch64 system in \$(( (\${EPOCHREALTIME/./} - start) / 1000000 )) s\"
      cd /src
      exec /opt/venv/bin/python -m pytest -p no:cacheprovider \"\$@\"
    " _ "$@"
' _ "$root" "$PWD" "$wheels" "$shim" "$wheel" "$@"
