#!/bin/sh
# Builds Free Pascal's Windows units, which Debian does not package, from
# Debian's fpc-source.
#   fpc-cross.sh win32|win64 DIR
# leaves in DIR a compiler `ppc` for the target and the RTL's units in
# DIR/units. win64 takes the native ppcx64 as it is; win32 first builds a
# ppcross386 from the compiler's own sources. A DIR that is complete (its
# stamp names this FPC and this script) is left as it is, so a build tree
# pays for this once.
set -eu
target=$1
dir=$2

fpc_version=$(ppcx64 -iV)
src=/usr/share/fpcsrc/$fpc_version
stamp="$fpc_version $(cksum <"$0")"
if [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then
  exit 0
fi
[ -d "$src/rtl" ] || { echo "fpc-cross: no $src (install fpc-source)" >&2; exit 1; }

rm -rf "$dir"
mkdir -p "$dir/units" "$dir/work"
work=$dir/work

case $target in
  win64)
    ln -s "$(command -v ppcx64)" "$dir/ppc"
    os=win64 cpu=x86_64 cpudirs="x86_64 x86"
    ;;
  win32)
    # The compiler's message texts are generated from the message file
    # that comes with Debian's compiler.
    msgfile=$(ls /usr/lib/*/fpc/"$fpc_version"/msg/errore.msg | head -n 1)
    mkdir -p "$work/msg" "$work/ppcross386"
    ppcx64 -O2 -FU"$work/msg" -o"$work/msg/msg2inc" "$src/compiler/utils/msg2inc.pp" >/dev/null
    (cd "$work/msg" && ./msg2inc "$msgfile" msg msg >/dev/null)
    (cd "$src/compiler" &&
      ppcx64 -O2 -Xs -dI386 -dGDB -dBROWSERLOG -Fux86 -Fui386 -Fii386 \
        -Fusystems -Fuutils -Fi"$work/msg" -Fi. -FU"$work/ppcross386" \
        -o"$dir/ppc" pp.pas >"$work/ppcross386.log") ||
      { cat "$work/ppcross386.log" >&2; exit 1; }
    os=win32 cpu=i386 cpudirs="i386 x86"
    ;;
  *)
    echo "fpc-cross: target is win32 or win64, not $target" >&2
    exit 2
    ;;
esac

# The system unit, then everything the RTL's own build unit pulls in
# (sysinit, objpas, sysutils, windows, ...), the way the RTL's makefile
# orders them.
rtl=$src/rtl
set -- -n -T$os -P$cpu -O2 -Ur -Xs -FE"$dir/units" -Fu"$dir/units" \
  -Fi"$rtl/inc" -Fu"$rtl/inc" -Fi"$rtl/win" -Fu"$rtl/win" \
  -Fi"$rtl/$os" -Fi"$rtl/objpas" -Fu"$rtl/objpas" \
  -Fi"$rtl/objpas/sysutils" -Fi"$rtl/objpas/classes" \
  -Fi"$rtl/win/wininc" -Fu"$rtl/win/wininc"
for d in $cpudirs; do
  set -- "$@" -Fi"$rtl/$d" -Fu"$rtl/$d"
done
(cd "$rtl/$os" &&
  "$dir/ppc" "$@" -Us -Sg system.pp &&
  "$dir/ppc" "$@" "$rtl/objpas/objpas.pp" &&
  "$dir/ppc" "$@" buildrtl.pp) >"$work/rtl.log" 2>&1 ||
  { cat "$work/rtl.log" >&2; exit 1; }

rm -rf "$work"
echo "$stamp" >"$dir/stamp"
