# Sourced. Debian 13's source packages through a private apt configuration
# in DIR/.apt: the machine's own lists and settings stay as they are.
# debian_source DIR PACKAGE...       downloads the packages' upstream sources
#                                    (*.orig.tar.*) into DIR
# debian_source_version DIR PACKAGE  prints the version apt would download
debian_apt() {
  local apt="$1/.apt"
  if [ ! -f "$apt/sources/trixie.sources" ]; then
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources"
    cat > "$apt/sources/trixie.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  shift
  apt-get -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources" \
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" \
    -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

debian_source() {
  local dir="$1" package log
  shift
  debian_apt "$dir" -qq update
  # Only the upstream tarballs are used, and apt checks each against the
  # signed index as it lands; a mirror that lacks a package's newest Debian
  # files (seen with security updates) does not matter here.
  log="$( (cd "$dir" && debian_apt "$dir" -qq source --download-only "$@") 2>&1)" || true
  for package in "$@"; do
    if ! compgen -G "$dir/${package}_*.orig.tar.*" > /dev/null; then
      printf '%s\nNo source of %s could be downloaded.\n' "$log" "$package" >&2
      return 1
    fi
  done
}

debian_source_version() {
  debian_apt "$1" -qq update
  debian_apt "$1" source --print-uris "$2" 2>/dev/null |
    sed -n "s/.* $2_\([^ ]*\)\.dsc .*/\1/p"
}
