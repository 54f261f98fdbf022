#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix: wine-run.sh PREFIX PROGRAM ARGS...
set -euo pipefail
. "$(dirname "$0")/lib/wine.sh"
wine_prefix "$1"; shift
exec wine "$@"
