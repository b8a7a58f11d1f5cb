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
exec wine64 "$@"
