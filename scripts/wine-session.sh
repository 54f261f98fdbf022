#!/usr/bin/env bash
# wine-session.sh PREFIX COMMAND...: keeps one wineserver warm for PREFIX while COMMAND runs (each
# program then starts in a fraction of a second), and stops that same server afterwards.
set -uo pipefail
. "$(dirname "$0")/lib/wine.sh"
wine_prefix "$1"; shift
wineserver -p
# Start Wine's background services now, detached from the caller's pipes: started by the first
# test program instead, they would hold ctest's output pipe open for as long as the server lives.
wineboot </dev/null >/dev/null 2>&1 || true
"$@"
status=$?
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
exit $status
