#!/usr/bin/env bash
# Makes a Debian 13 (trixie) arm64 system, unpacked only, with the packages
# named and what they need: the headers for the aarch64 build, or a system
# to run the aarch64 wheel in under emulation. The system is kept outside
# the clone (tools/cache.sh), keyed by the architecture, the packages and
# this script, and DIR links to it. KADRIX_ROOT_ARCH names another
# architecture (amd64 for a bare system that runs natively), and
# KADRIX_ROOT_SUITE another Debian suite (testing, whose own Python is a
# newer one).
# Usage: tools/emulated_root.sh DIR PACKAGE...
set -euo pipefail
cd "$(dirname "$0")/.."

link="$1"
shift
arch="${KADRIX_ROOT_ARCH:-arm64}"
suite="${KADRIX_ROOT_SUITE:-trixie}"
# shellcheck source=tools/cache.sh
source tools/cache.sh
key="$( (echo "$arch: $*"; [ "$suite" = trixie ] || echo "$suite"; cat tools/emulated_root.sh) |
  sha256sum | cut -c1-12)"
if ! cache_lookup "root-$(basename "$link")" "$key"; then
  bash tools/setup.sh --debs mmdebstrap
  mode=root
  [ "$(id -u)" -eq 0 ] || mode=unshare
  root="$cache_work/root"
  packages="$(echo "$@" | tr ' ' ',')"
  # NOTE: testing's signed index is valid for a week from its making, and
  # the archive this reaches may hold an older one.
  options=()
  [ "$suite" = trixie ] || options=(--aptopt='Acquire::Check-Valid-Until "false"')
  mmdebstrap --quiet --mode="$mode" --variant=extract --arch="$arch" --include="$packages" \
    "${options[@]}" "$suite" "$root" http://deb.debian.org/debian
  # Unpacked, not installed: the files that packages' scripts would write.
  echo 'root:x:0:0:root:/root:/bin/bash' > "$root/etc/passwd"
  echo 'root:x:0:' > "$root/etc/group"
  mkdir -p "$root/root" "$root/tmp" "$root/proc" "$root/dev" "$root/etc/ssl/certs"
  cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
  [ -e "$root/usr/bin/dash" ] && [ ! -e "$root/usr/bin/sh" ] && ln -s dash "$root/usr/bin/sh"
  chmod 1777 "$root/tmp"
  cache_store "$root"
fi
mkdir -p "$(dirname "$link")"
rm -rf "$link"
ln -s "$cache" "$link"
