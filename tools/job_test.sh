#!/usr/bin/env bash
# The release workflow's test jobs, one wheel on a machine of its kind, by
# the README's steps: a new venv, the wheel installed into it with pip, then
# the suite. `make check` runs it too, in a bare Debian 13 system with no
# compiler, no pkg-config and no SDL (tools/test_job_linux.sh).
# Environment: KADRIX_WHEEL_TAG, the end of the wheel's platform tag
# (win_amd64, manylinux2014_x86_64, ...); KADRIX_PYTHON, the Python to make
# the venv with (default: python), whose version's wheel it takes; KADRIX_SDL_SHIM, where a machine has
# no compiler, the suite's preload library built for it (tools/test_helpers.sh);
# KADRIX_VENV, the venv's folder (default: .venv).
# Usage: tools/job_test.sh [pytest option...]   (with dist/ holding the wheels)
set -euo pipefail
cd "$(dirname "$0")/.."

: "${KADRIX_WHEEL_TAG:?names the wheel: the end of its platform tag}"
venv="${KADRIX_VENV:-.venv}"
rm -rf "$venv"
"${KADRIX_PYTHON:-python}" -m venv "$venv"
if [ -x "$venv/bin/python" ]; then python="$venv/bin/python"; else python="$venv/Scripts/python"; fi
# (written without a line end, which Windows' Python would write as CR LF)
tag="$("$python" -c 'import sys; sys.stdout.write("cp%d%d" % sys.version_info[:2])')"
wheels=(dist/kadrix-*-"$tag-$tag"-*"$KADRIX_WHEEL_TAG"*.whl)
if [ ${#wheels[@]} -ne 1 ] || [ ! -f "${wheels[0]}" ]; then
  echo "dist/ holds no one $tag wheel for $KADRIX_WHEEL_TAG: ${wheels[*]}" >&2
  exit 1
fi
# The tests' dependency group (pyproject.toml), which pip installs from 25.1 on.
"$python" -m pip install -q --upgrade "pip>=25.1"
"$python" -m pip install "${wheels[0]}" --group test
if [ -n "${KADRIX_SDL_SHIM:-}" ]; then
  KADRIX_SDL_SHIM="$(cd "$(dirname "$KADRIX_SDL_SHIM")" && pwd)/$(basename "$KADRIX_SDL_SHIM")"
  export KADRIX_SDL_SHIM
fi
# On a Mac, first the native test of the module's way to pysdl2-dll's SDL
# (the build job's build/macos/kadrix_sdl_framework_test): it finds the
# framework through ../sdl2dll/dll, and without it says so, no crash.
native=build/macos/kadrix_sdl_framework_test
if [ "$(uname -s)" = Darwin ]; then
  chmod +x "$native"
  "$native" 0
  ln -sfn "$("$python" -c 'import os, sdl2dll; print(os.path.dirname(sdl2dll.__file__))')" \
    build/sdl2dll
  "$native" 1
fi
# On this platform's own machine its window tests must run, not skip.
export KADRIX_REQUIRE_DESKTOP=1
exec "$python" -m pytest -p no:cacheprovider -n auto tests "$@"
