# Sourced. Debian 13's packages through a private apt configuration in
# DIR/.apt: the machine's own lists and settings stay as they are.
# debian_apt DIR APT-GET-ARG...      apt-get with that configuration: Debian
#                                    13's source packages, unless DIR was
#                                    given another suite first; an update
#                                    within ten minutes of the last one, with
#                                    the same sources, is not fetched again
# debian_suite DIR TYPE SUITE        gives DIR that suite (TYPE deb or deb-src)
# debian_source DIR PACKAGE...       downloads the packages' upstream sources
#                                    (*.orig.tar.*) into DIR
# debian_source_version DIR PACKAGE  prints the version apt would download
debian_suite() {
  local sources="$1/.apt/sources"
  mkdir -p "$1/.apt/lists/partial" "$1/.apt/cache/archives/partial" "$sources"
  local text="Types: $2
URIs: http://deb.debian.org/debian
Suites: $3
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  # Written only when it changes: a newer file asks for a new update.
  [ "$(cat "$sources/$3.sources" 2>/dev/null)" = "$text" ] ||
    printf '%s\n' "$text" > "$sources/$3.sources"
}

debian_apt() {
  local apt="$1/.apt"
  compgen -G "$apt/sources/*.sources" > /dev/null || debian_suite "$1" deb-src trixie
  shift
  # apt's own locks are off (its folders are private); builds that run at once
  # and share the folder take turns through this one.
  local stamp="$apt/updated"
  if [ "${*: -1}" = update ] && [ -n "$(find "$stamp" -mmin -10 2>/dev/null)" ] &&
     [ -z "$(find "$apt/sources" -newer "$stamp" 2>/dev/null)" ]; then
    return 0
  fi
  flock "$apt/.lock" apt-get -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources" \
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" \
    -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@" || return
  if [ "${*: -1}" = update ]; then touch "$stamp"; fi
}

# Usage: debian_binary DIR SUITE ARCH APT-ARGUMENT...   apt for the binary
# packages of one suite and architecture, with the private configuration in
# DIR (made on first use).
# NOTE: a suite other than the stable one is served here with a signed index
# that may be older than the week it is valid for.
debian_binary() {
  local dir="$1" suite="$2" arch="$3"
  shift 3
  [ -f "$dir/.apt/sources/$suite.sources" ] || debian_suite "$dir" deb "$suite"
  local options=(-o "APT::Architecture=$arch" -o "APT::Architectures::=$arch")
  [ "$suite" = trixie ] || options+=(-o Acquire::Check-Valid-Until=false)
  debian_apt "$dir" "${options[@]}" "$@"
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
