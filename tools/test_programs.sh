#!/usr/bin/env bash
# The programs beginners run their scripts in, driven for real: IDLE's shell,
# Thonny, a Jupyter kernel and the 3.13 REPL in a terminal, each with kadrix
# built from source in an environment of its own (.venv-programs); and the
# guide's first hour in a terminal, in IDLE and in Thonny, each from a new
# project's .venv into which the wheel built here is installed.
# Usage: tools/test_programs.sh [pytest option...]
# KADRIX_SCREENSHOTS names a folder for the windows' and Thonny's pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's Tk for IDLE and Thonny (Python's tkinter links it).
bash tools/setup.sh --debs xvfb xauth libtk8.6
KADRIX_VENV=.venv-programs bash tools/setup.sh programs -C build-dir=build/programs
# The wheel a beginner would have on disk, from the same build.
rm -rf build/programs-wheel
.venv-programs/bin/python -m pip wheel -q --no-deps --no-build-isolation \
  -C build-dir=build/programs -w build/programs-wheel .
KADRIX_PROGRAMS_WHEEL="$(echo "$PWD"/build/programs-wheel/kadrix-*.whl)"
export KADRIX_PROGRAMS_WHEEL
exec .venv-programs/bin/python -m pytest -p no:cacheprovider tests/test_programs.py "$@"
