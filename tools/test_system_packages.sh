#!/usr/bin/env bash
# Checks what the README says the x86_64 wheel needs from a Debian system.
# Two bare Debian 13 systems are unpacked into build/: one with Python 3.13
# alone, one with the README's packages as well; the wheel goes into each,
# and tests/test_system_packages.py opens a window from both.
# Usage: tools/test_system_packages.sh [pytest option...]   (after make wheel)
set -euo pipefail
cd "$(dirname "$0")/.."

listed="$(sed -n 's/^- Debian, Ubuntu, Raspberry Pi OS: `apt install \(.*\)`$/\1/p' README.md)"
if [ -z "$listed" ]; then
  echo "The README names no Debian packages for the wheel." >&2
  exit 1
fi
wheel="$(ls dist/kadrix-*-cp313-cp313-manylinux*_x86_64.whl)"
KADRIX_VENV=.venv-wheel bash tools/setup.sh --group wheel

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(unshare --map-root-user)
roots=""
for kind in bare listed; do
  root="$PWD/build/system-$kind"
  # The least a system has: its layout (base-files), a shell and Python.
  packages=(base-files dash libc-bin python3.13)
  # shellcheck disable=SC2206  # the README's list is words
  [ "$kind" = listed ] && packages+=($listed)
  KADRIX_ROOT_ARCH=amd64 bash tools/emulated_root.sh "$root" "${packages[@]}"
  "${as_root[@]}" chroot "$root" /usr/sbin/ldconfig
  rm -rf "$root/opt/venv"
  "${as_root[@]}" chroot "$root" /usr/bin/python3.13 -m venv --without-pip /opt/venv
  .venv-wheel/bin/python -m pip install -q --target "$root/opt/venv/lib/python3.13/site-packages" \
    --platform manylinux2014_x86_64 --python-version 3.13 --implementation cp --abi cp313 \
    --only-binary=:all: "$wheel"
  roots+="$kind=$root "
done

KADRIX_SYSTEM_ROOTS="$roots" KADRIX_SYSTEM_PACKAGES="$listed" \
  exec .venv/bin/python -m pytest -p no:cacheprovider tests/test_system_packages.py "$@"
