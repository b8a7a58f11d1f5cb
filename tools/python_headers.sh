#!/usr/bin/env bash
# Prints a folder that holds a CPython version's headers for a Linux
# architecture, laid out as Debian's libpython3.X-dev installs them
# (usr/include/python3.X/, and pyconfig.h in usr/include/TRIPLET/python3.X/):
# that binary package of the Debian suite that tools/pythons.txt names for
# the version, downloaded by apt with tools/debian_source.sh's private
# configuration (so the same on this machine and in a bare Debian 13) and
# unpacked, not installed. Kept outside the clone (tools/cache.sh), keyed by
# the package's version. The wheels of the versions other than the Python
# that runs the build are built against these (tools/wheel.sh).
# Usage: tools/python_headers.sh VERSION ARCH   (ARCH: amd64 or arm64)
set -euo pipefail
cd "$(dirname "$0")/.."

version="$1" arch="$2"
# shellcheck source=tools/debian_source.sh
source tools/debian_source.sh
# shellcheck source=tools/cache.sh
source tools/cache.sh
# shellcheck source=tools/pythons.sh
source tools/pythons.sh
suite="$(python_suite "$version")"
[ -n "$suite" ] || { echo "tools/pythons.txt lists no Python $version" >&2; exit 1; }

package="libpython$version-dev"
apt_dir="${XDG_CACHE_HOME:-$HOME/.cache}/kadrix/python-headers-$version-$arch"
mkdir -p "$apt_dir"
debian_binary "$apt_dir" "$suite" "$arch" -qq update
deb="$(debian_binary "$apt_dir" "$suite" "$arch" download --print-uris "$package" |
  awk '{ print $2 }')"
[ -n "$deb" ] || { echo "Debian $suite has no $package for $arch." >&2; exit 1; }
if ! cache_lookup "python-headers-$version-$arch" "${deb%.deb}-$(recipe_hash tools/python_headers.sh)"; then
  (cd "$cache_work" && debian_binary "$apt_dir" "$suite" "$arch" -qq download "$package")
  mkdir "$cache_work/root"
  dpkg-deb -x "$cache_work/$deb" "$cache_work/root"
  [ -f "$cache_work/root/usr/include/python$version/Python.h" ] ||
    { echo "$deb holds no usr/include/python$version/Python.h" >&2; exit 1; }
  cache_store "$cache_work/root"
fi
echo "$cache"
