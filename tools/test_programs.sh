#!/usr/bin/env bash
# The programs beginners run their scripts in, driven for real: IDLE's shell,
# Thonny, a Jupyter kernel and the 3.13 REPL in a terminal, each with kadrix
# built from source in an environment of its own (.venv-programs).
# Usage: tools/test_programs.sh [pytest option...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's Tk for IDLE and Thonny (Python's tkinter links it).
bash tools/setup.sh --debs xvfb xauth libtk8.6
KADRIX_VENV=.venv-programs bash tools/setup.sh programs -C build-dir=build/programs
exec .venv-programs/bin/python -m pytest -p no:cacheprovider tests/test_programs.py "$@"
