#!/usr/bin/env bash
# The release workflow's Linux test job (tools/job_test.sh) for the x86_64
# wheel, run as that job runs it in its debian:13-slim container: inside a
# bare Debian 13 system with the packages the job installs and nothing
# else, so no compiler, no pkg-config and no SDL. The clone is mounted at
# /src; the job's venv goes to .venv-job there; pip reaches PyPI as on the
# runner. The suite's preload library comes built (tools/test_helpers.sh).
# Usage: tools/test_job_linux.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/test_helpers.sh
# The workflow's own list for that job, so the two cannot drift apart.
packages="$(.venv-wheel/bin/python - <<'PY'
import re
workflow = open(".github/workflows/wheels.yml").read()
job = re.search(r"container: debian:13-slim\n(?:.*\n)*?( +)packages: >-\n((?:\1  .*\n)+)", workflow)
print(" ".join(job.group(2).split()))
PY
)"
[ -n "$packages" ] || { echo "the workflow's debian:13-slim job lists no packages" >&2; exit 1; }
root="$PWD/build/system-job"
# What debian:13-slim has besides: its essential packages that the job and
# the suite use (bash, the core utilities, util-linux's unshare, mount).
# shellcheck disable=SC2086  # the workflow's list is words
KADRIX_ROOT_ARCH=amd64 bash tools/emulated_root.sh "$root" base-files bash coreutils dash \
  libc-bin mount util-linux $packages
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
unshare "${as_root[@]}" --mount --propagation private bash -c '
  set -euo pipefail
  root="$1"; shift
  chroot "$root" /usr/sbin/ldconfig
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/src" "$root/dev" "$root/proc"
  mount --bind "$PWD" "$root/src"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 CI=true \
    KADRIX_WHEEL_TAG=manylinux2014_x86_64 KADRIX_PYTHON=python3.13 KADRIX_VENV=.venv-job \
    KADRIX_SDL_SHIM=build/test-helpers/linux-x86_64/libsdl_shim.so \
    chroot "$root" bash /src/tools/job_test.sh "$@"
' _ "$root" "$@"
