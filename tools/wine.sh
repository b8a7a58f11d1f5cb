#!/usr/bin/env bash
# Runs a Windows program under Wine, in the project's own Wine prefix
# (build/wine), quietly: Wine's own notes would mix with the program's
# standard error. The prefix is made on first use.
set -euo pipefail
export WINEPREFIX="${KADRIX_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wine}"
export WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export PATH="/usr/lib/wine:$PATH"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wine64 wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# Wine 8 fails GetFileInformationByHandle on a handle to a regular file, and
# CPython for Windows stops at start-up when its standard output or error is
# one (WinError 6). Such a file gets the program's output through a pipe.
if [ -f /dev/stdout ] || [ -f /dev/stderr ]; then
  wine64 "$@" > >(cat) 2> >(cat >&2)
  status=$?
  wait
  exit $status
fi
exec wine64 "$@"
