#!/usr/bin/env bash
# The Windows build's own tests: the native tests and the loader test under
# Wine (tools/cross_build.sh), then tests/test_windows.py against that build
# and each version's win_amd64 wheel from dist/.
# Usage: tools/test_windows_build.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/cross_build.sh
# Beside `make test`: its suite holds .venv while it runs (the Makefile says why).
bash tools/setup.sh test
KADRIX_WINDOWS_BUILD="$PWD/build/windows" \
KADRIX_WINDOWS_DIST="$PWD/dist" \
  exec flock -s .venv.lock .venv/bin/python -m pytest -p no:cacheprovider tests/test_windows.py "$@"
