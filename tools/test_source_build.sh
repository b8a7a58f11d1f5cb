#!/usr/bin/env bash
# A build from the source archive, as pip runs it where no wheel fits, in a
# bare Debian 13 (Debian's minbase) with the packages that the README names
# for it, all but the Python headers: tests/test_source_build.py builds
# there without them, and then with them installed, each time on a fresh
# overlay of that system. The system is made once (tools/cache.sh).
# Usage: tools/test_source_build.sh [pytest option...]   (as root, after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

listed="$(sed -n 's/^Debian and Ubuntu: `sudo apt install \([^`]*\)`;$/\1/p' README.md)"
headers="$(tr ' ' '\n' <<< "$listed" | grep -x 'python3\.[0-9]*-dev' || true)"
if [ -z "$listed" ] || [ -z "$headers" ]; then
  echo "The README names no Debian packages, or no Python headers, for a build from source." >&2
  exit 1
fi
python="${headers%-dev}"
without="$(tr ' ' '\n' <<< "$listed" | grep -vx "$headers" | xargs)"
# shellcheck source=tools/cache.sh
source tools/cache.sh
key="$( (echo "$without $python-venv"; cat tools/test_source_build.sh) | sha256sum | cut -c1-12)"
if ! cache_lookup root-source-build "$key"; then
  bash tools/setup.sh --debs mmdebstrap
  packages="ca-certificates,$python,$python-venv,${without// /,}"
  if ! mmdebstrap --quiet --mode=root --variant=minbase --include="$packages" \
         trixie "$cache_work/root" http://deb.debian.org/debian > "$cache_work/made.log" 2>&1; then
    cat "$cache_work/made.log"
    exit 1
  fi
  cache_store "$cache_work/root"
fi
KADRIX_VENV=.venv-release bash tools/setup.sh --group release
KADRIX_SOURCE_ROOT="$cache" KADRIX_SOURCE_HEADERS="$headers" KADRIX_SOURCE_PYTHON="$python" \
KADRIX_SOURCE_WITHOUT="$without" KADRIX_DIST="$PWD/dist" \
  exec .venv-release/bin/python -m pytest -p no:cacheprovider tests/test_source_build.py "$@"
