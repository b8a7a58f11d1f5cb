# Sourced. qemu's user-mode emulator for arm64 programs, from Debian 13's
# backports. Debian 12's own (qemu 7.2) runs this suite's Python four to
# seven times slower, and the emulated suite is the longest stage of
# `make check`. Kept outside the clone (tools/cache.sh), keyed by the
# package's version, which apt looks up each time.
# qemu_aarch64   sets qemu (the emulator) and qemu_binfmt (its binfmt_misc
#                registration, without the interpreter and flags fields)
qemu_aarch64() {
  local apt_dir="${XDG_CACHE_HOME:-$HOME/.cache}/kadrix/qemu" version
  mkdir -p "$apt_dir"
  # shellcheck source=tools/debian_source.sh
  source tools/debian_source.sh
  # shellcheck source=tools/cache.sh
  source tools/cache.sh
  debian_suite "$apt_dir" deb trixie-backports
  debian_apt "$apt_dir" -qq update
  version="$(debian_apt "$apt_dir" download --print-uris qemu-user/trixie-backports 2>/dev/null |
    sed -n "s/.* qemu-user_\([^ ]*\)_amd64\.deb .*/\1/p" | sed 's/%3a/:/')"
  if [ -z "$version" ]; then
    echo "Debian 13's backports have no qemu-user package." >&2
    return 1
  fi
  # The folder's name goes into the binfmt_misc registration, whose fields
  # end at a colon.
  if ! cache_lookup qemu "$(echo "$version" | tr ':~' '__')-$(recipe_hash tools/qemu.sh)"; then
    (cd "$cache_work" &&
     debian_apt "$apt_dir" -qq download qemu-user/trixie-backports \
       qemu-user-binfmt/trixie-backports) || return 1
    for deb in "$cache_work"/qemu-user_*.deb "$cache_work"/qemu-user-binfmt_*.deb; do
      dpkg-deb -x "$deb" "$cache_work/tree"
    done
    mkdir -p "$cache_work/bin"
    cp "$cache_work/tree/usr/bin/qemu-aarch64" "$cache_work/tree/usr/lib/binfmt.d/qemu-aarch64.conf" \
      "$cache_work/bin/" || return 1
    cache_store "$cache_work/bin"
  fi
  qemu="$cache/qemu-aarch64"
  qemu_binfmt="$(sed -e 's|:[^:]*:[A-Z]*$||' "$cache/qemu-aarch64.conf")"
}
