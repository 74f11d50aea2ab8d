#!/bin/sh
# Runs Windows programs under Wine in a prefix of the build tree's own.
#   wine-run.sh PREFIX ARCH --start    make the prefix and keep a wineserver up
#   wine-run.sh PREFIX ARCH --stop     end that wineserver
#   wine-run.sh PREFIX ARCH PROGRAM [ARGS...]
# ARCH is win32 (a 32-bit prefix) or win64 (a 64-bit one, which also runs
# 32-bit programs). Wine's background processes must not hold the caller's
# output open, or whoever reads it (CTest) waits for them forever.
set -e
prefix=$1
arch=$2
shift 2
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all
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
