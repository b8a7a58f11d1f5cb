#!/usr/bin/env bash
# Checks dist/ as a release would publish it (tests/test_release.py): twine's
# strict check and the PyPI page's metadata of every file, the licence and
# the notices, and the workflow's runners against the wheels there.
# Usage: tools/test_release.sh [pytest option...]   (after tools/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --debs g++ cmake pkg-config libsdl2-dev
KADRIX_VENV=.venv-release bash tools/setup.sh --group release
KADRIX_DIST="$PWD/dist" exec .venv-release/bin/python -m pytest -p no:cacheprovider \
  tests/test_release.py "$@"
