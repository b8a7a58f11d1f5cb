#!/usr/bin/env bash
# Checks the macOS wheel from dist/ file by file (nothing here runs Mach-O):
# its module's architectures, load commands and symbols, beside CPython's
# macOS headers made by tools/macos_python.
# Usage: tools/test_macos.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

# Beside `make test`: its suite holds .venv while it runs (the Makefile says why).
bash tools/setup.sh test
KADRIX_MACOS_WHEEL="$(ls "$PWD"/dist/kadrix-*-macosx_*_universal2.whl)" \
KADRIX_MACOS_PYTHON="$(bash tools/macos_python/build.sh)" \
  exec flock -s .venv.lock .venv/bin/python -m pytest -p no:cacheprovider tests/test_macos.py "$@"
