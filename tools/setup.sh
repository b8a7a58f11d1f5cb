#!/usr/bin/env bash
# Prepares a fresh Debian machine for kadrix: system packages, a Python 3.13
# virtual environment in .venv, and kadrix itself with the project's
# dependency groups asked for (pyproject.toml's [dependency-groups]).
# Usage: tools/setup.sh [group,...] [pip option...]   (for example: tools/setup.sh test)
#        tools/setup.sh --group NAME   (only that dependency group, without kadrix)
#        tools/setup.sh --bare         (only the system packages and the environment)
#        tools/setup.sh --debs DEB...  (only these Debian packages)
# KADRIX_VENV names another environment than .venv (the sanitizer build uses one).
set -euo pipefail
cd "$(dirname "$0")/.."

extras="${1:-}"
shift || true
venv="${KADRIX_VENV:-.venv}"
debs=(g++ make cmake pkg-config libsdl2-dev xvfb xauth xdotool libgtest-dev valgrind ccache)
[ "$extras" = "--debs" ] && debs=("$@")

# Stages of `make check` run side by side and each asks for its own
# packages: one apt at a time.
exec 9> "${TMPDIR:-/tmp}/kadrix-apt.lock"
flock 9
missing=()
for deb in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$deb" 2>/dev/null | grep -q 'install ok installed' || missing+=("$deb")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Instaluję pakiety Debiana: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
exec 9>&-
[ "$extras" = "--debs" ] && exit 0

# One setup of an environment at a time: stages side by side share .venv-wheel.
# A suite that runs from .venv holds the same lock shared (the Makefile says why).
exec 8> "$venv.lock"
flock 8

find_python() {
  local candidate
  for candidate in python3.13 /usr/bin/python3.13 /usr/local/bin/python3.13 \
                   "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.13*/bin/python3.13; do
    if "$candidate" -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
      echo "$candidate"; return 0
    fi
  done
  return 1
}

if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
  python=$(find_python) || { echo "Brak Pythona 3.13 (python3.13)." >&2; exit 1; }
  rm -rf "$venv"
  "$python" -m venv "$venv"
  # pip 25.1 is the first to install dependency groups (--group).
  "$venv/bin/python" -m pip install -q --upgrade "pip>=25.1"
fi

[ "$extras" = "--bare" ] && exit 0
if [ "$extras" = "--group" ]; then
  "$venv/bin/python" -m pip install -q --group "$1"
  exit 0
fi
groups=()
IFS=, read -ra names <<< "$extras"
for name in "${names[@]}"; do groups+=(--group "$name"); done
# kadrix builds in this environment, against build tools installed into it,
# rather than in a new throwaway one each time: its compiles then see the
# same paths on every build, which the compiler cache (the Makefile) needs.
"$venv/bin/python" -c 'import tomllib
print("\n".join(tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"]))' |
  xargs -d '\n' "$venv/bin/python" -m pip install -q "ninja>=1.11,<2"
"$venv/bin/python" -m pip install -q --no-build-isolation . "${groups[@]}" "$@"
