#!/usr/bin/env bash
# Checks each version's macOS wheel from dist/ file by file (nothing here
# runs Mach-O): its module's architectures, load commands and symbols,
# beside the CPython headers for macOS that it was built against
# (tools/derived_python/macos.sh); and what those headers and the Windows
# ones take from 3.13's (tests/test_derived_python.py).
# Usage: tools/test_macos.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/pythons.sh
source tools/pythons.sh

# Beside `make test`: its suite holds .venv while it runs (the Makefile says why).
bash tools/setup.sh test
bash tools/setup.sh --debs llvm-19
headers=()
for version in "${pythons[@]}"; do
  headers+=("$version=$(bash tools/derived_python/macos.sh "$version")")
done
KADRIX_MACOS_DIST="$PWD/dist" KADRIX_MACOS_PYTHONS="${headers[*]}" \
  exec flock -s .venv.lock .venv/bin/python -m pytest -p no:cacheprovider tests/test_macos.py \
  tests/test_derived_python.py "$@"
