#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix: wine-run.sh PREFIX PROGRAM ARGS...
# The prefix is made on first use. Wine's own chatter is silenced; the program's output is not.
set -euo pipefail
export WINEPREFIX="$1"; shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" 
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
