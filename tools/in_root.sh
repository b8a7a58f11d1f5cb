#!/usr/bin/env bash
# Runs a command as root inside a bare x86_64 Debian system that
# tools/emulated_root.sh made: this repository at /src, where the command
# starts, the machine's /dev and a /proc of the system's own, in a clean
# environment (PATH, HOME, LANG and the NAME=VALUE pairs given before the
# command). Where the caller is not root, a user namespace maps it to root.
# With --private-tmp, /tmp is a tmpfs, so that what the command leaves there
# (an X server's socket) stays out of the system.
# Usage: tools/in_root.sh ROOT [--private-tmp] [NAME=VALUE...] COMMAND [ARG...]
set -euo pipefail
cd "$(dirname "$0")/.."

root="$1"
shift
private_tmp=0
if [ "${1:-}" = --private-tmp ]; then
  private_tmp=1
  shift
fi
vars=()
while [ $# -gt 0 ] && [[ "$1" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
  vars+=("$1")
  shift
done
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
exec unshare "${as_root[@]}" --mount --propagation private bash -c '
  set -euo pipefail
  root="$1" private_tmp="$2" count="$3"
  vars=("${@:4:count}")
  shift $((3 + count))
  chroot "$root" /usr/sbin/ldconfig
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/src" "$root/dev" "$root/proc"
  mount --bind "$PWD" "$root/src"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  [ "$private_tmp" = 0 ] || mount -t tmpfs tmpfs "$root/tmp"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 "${vars[@]}" /bin/bash -c "cd /src && exec \"\$@\"" _ "$@"
' _ "$root" "$private_tmp" "${#vars[@]}" "${vars[@]}" "$@"
