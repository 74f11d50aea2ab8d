#!/bin/sh
# Runs 32-bit Windows programs under Wine in a prefix of the build tree's own.
#   wine-run.sh PREFIX --start    make the prefix and keep a wineserver up
#   wine-run.sh PREFIX --stop     end that wineserver
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# Wine's background processes must not hold the caller's output open, or
# whoever reads it (CTest) waits for them forever.
set -e
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko install prompts in a headless run.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
case "$1" in
  --start)
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine wineboot -i </dev/null >/dev/null 2>&1
    ;;
  --stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    exec wine "$@"
    ;;
esac
