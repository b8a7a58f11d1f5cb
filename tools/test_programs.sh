#!/usr/bin/env bash
# The programs beginners run their scripts in, driven for real: IDLE's shell,
# Thonny, a Jupyter kernel and the 3.13 REPL in a terminal, each with kadrix
# built from source in an environment of its own (.venv-programs); and the
# guide's first hour in a terminal, in IDLE and in Thonny, each from a new
# project's .venv into which the wheel built here is installed.
# With --python VERSION (a newer version of tools/pythons.txt, after
# tools/wheel.sh), Thonny's tests instead (its shell with the messages, and
# the guide's first hour), with Thonny run by that Python as Thonny's own
# bundles carry it: inside a bare Debian system of the suite whose own
# Python it is, with its Tk and Xvfb, the wheel from dist/.
# Usage: tools/test_programs.sh [--python VERSION] [pytest option...]
# KADRIX_SCREENSHOTS names a folder for the windows' and Thonny's pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --python ]; then
  version="$2"
  shift 2
  # shellcheck source=tools/pythons.sh
  source tools/pythons.sh
  suite="$(python_suite "$version")"
  [ -n "$suite" ] || { echo "tools/pythons.txt lists no Python $version" >&2; exit 1; }
  tag="$(python_tag "$version")"
  wheels=(dist/kadrix-*-"$tag-$tag"-*manylinux*_x86_64*.whl)
  [ -f "${wheels[0]}" ] || { echo "dist/ holds no $tag x86_64 wheel (tools/wheel.sh)" >&2; exit 1; }
  root="$PWD/build/system-programs-$tag"
  KADRIX_ROOT_ARCH=amd64 KADRIX_ROOT_SUITE="$suite" bash tools/emulated_root.sh "$root" \
    base-files bash coreutils dash libc-bin mount util-linux \
    "python$version" "python$version-venv" "python$version-tk" xvfb xauth xfonts-base
  mkdir -p build/pip-programs
  venv=".venv-programs-$tag"
  # The system sees the clone at /src: the pictures' folder is one in it.
  if [ -n "${KADRIX_SCREENSHOTS:-}" ]; then
    mkdir -p "$KADRIX_SCREENSHOTS"
    KADRIX_SCREENSHOTS="$(cd "$KADRIX_SCREENSHOTS" && pwd)"
    case "$KADRIX_SCREENSHOTS/" in
      "$PWD"/*) KADRIX_SCREENSHOTS="/src${KADRIX_SCREENSHOTS#"$PWD"}" ;;
      *) echo "with --python, KADRIX_SCREENSHOTS names a folder in the clone" >&2; exit 1 ;;
    esac
  fi
  exec bash tools/in_root.sh "$root" --private-tmp PIP_CACHE_DIR=/src/build/pip-programs \
    KADRIX_PROGRAMS_WHEEL="/src/${wheels[0]}" KADRIX_SCREENSHOTS="${KADRIX_SCREENSHOTS:-}" \
    bash -c "
      set -euo pipefail
      rm -rf $venv
      python$version -m venv $venv
      $venv/bin/python -m pip install -q --upgrade \"pip>=25.1\"
      $venv/bin/python -m pip install -q --group programs
      # Thonny's own interpreter, which runs the scripts of its shell test.
      $venv/bin/python -m pip install -q \"\$KADRIX_PROGRAMS_WHEEL\"
      # What the wheel needs from PyPI, for the project folder whose pip
      # installs it with --no-index.
      rm -rf build/programs-links-$tag
      $venv/bin/python -m pip download -q -d build/programs-links-$tag \"\$KADRIX_PROGRAMS_WHEEL\"
      export PIP_FIND_LINKS=/src/build/programs-links-$tag
      exec $venv/bin/python -m pytest -p no:cacheprovider tests/test_programs.py \
        -k thonny \"\$@\"
    " _ "$@"
fi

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
