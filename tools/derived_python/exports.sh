#!/usr/bin/env bash
# Prints a folder whose exports.txt lists every function and datum that
# CPython X.Y's libpythonX.Y.so exports, one name a line, as Debian builds
# it for amd64: the libpythonX.Y package of the suite that tools/pythons.txt
# names for the version, downloaded by apt with tools/debian_source.sh's
# private configuration and read with nm. The modules built for Windows and
# macOS are checked against it (see README.md here). Kept outside the clone
# (tools/cache.sh), keyed by the package's version.
# Usage: tools/derived_python/exports.sh X.Y
set -euo pipefail
cd "$(dirname "$0")/../.."

version="$1"
bash tools/setup.sh --debs binutils >&2
# shellcheck source=tools/debian_source.sh
source tools/debian_source.sh
# shellcheck source=tools/cache.sh
source tools/cache.sh
# shellcheck source=tools/pythons.sh
source tools/pythons.sh
suite="$(python_suite "$version")"
[ -n "$suite" ] || { echo "tools/pythons.txt lists no Python $version" >&2; exit 1; }

package="libpython$version"
apt_dir="${XDG_CACHE_HOME:-$HOME/.cache}/kadrix/python-exports-$version"
mkdir -p "$apt_dir"
debian_binary "$apt_dir" "$suite" amd64 -qq update
deb="$(debian_binary "$apt_dir" "$suite" amd64 download --print-uris "$package" |
  awk '{ print $2 }')"
[ -n "$deb" ] || { echo "Debian $suite has no $package for amd64." >&2; exit 1; }
if ! cache_lookup "python-exports-$version" "${deb%.deb}-$(recipe_hash tools/derived_python/exports.sh)"; then
  (cd "$cache_work" && debian_binary "$apt_dir" "$suite" amd64 -qq download "$package")
  dpkg-deb -x "$cache_work/$deb" "$cache_work/root"
  mkdir "$cache_work/out"
  nm -D --defined-only "$cache_work/root/usr/lib/x86_64-linux-gnu/libpython$version.so.1.0" |
    awk '$2 ~ /^[TDRBVW]$/ { print $3 }' | sed 's/@.*//' | sort -u > "$cache_work/out/exports.txt"
  [ -s "$cache_work/out/exports.txt" ] || { echo "libpython$version.so exports nothing" >&2; exit 1; }
  echo "$deb" > "$cache_work/out/package.txt"
  cache_store "$cache_work/out"
fi
echo "$cache"
