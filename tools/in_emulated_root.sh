#!/usr/bin/env bash
# Runs a command inside the arm64 system that tools/emulated_root.sh made,
# with this repository at /src, as root of a user namespace of its own. The
# kernel lends that namespace a binfmt_misc of its own too, so qemu
# (tools/qemu.sh) runs the system's arm64 programs without touching the
# machine. The system is bound onto itself, so that tests can make mount
# namespaces inside it.
# The variables KADRIX_* of the caller's environment go along.
# Usage: tools/in_emulated_root.sh ROOT COMMAND [ARG...]
set -euo pipefail
cd "$(dirname "$0")/.."

root="$1"
shift
# shellcheck source=tools/qemu.sh
source tools/qemu.sh
qemu_aarch64
passed=()
while IFS= read -r name; do
  passed+=("$name=${!name}")
done < <(compgen -e | grep '^KADRIX_' || true)

# --kill-child: the namespace's first process, and with it every process in
# the namespace, ends when this one does, however it is stopped.
unshare --user --map-root-user --mount --pid --fork --kill-child --propagation private bash -c '
  set -euo pipefail
  root="$1" repo="$2" binfmt="$3"
  shift 3
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  echo "$binfmt" > /proc/sys/fs/binfmt_misc/register
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mkdir -p "$root/src"
  mount --bind "$repo" "$root/src"
  cd "$root/src"
  exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 "$@"
' _ "$root" "$PWD" "$qemu_binfmt:$qemu:FOC" "${passed[@]}" /bin/bash -c 'cd /src && exec "$@"' _ "$@"
