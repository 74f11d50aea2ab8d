#!/bin/sh
# The installed package as host projects take it. Installs the build into a
# prefix and then moves that prefix, so that only relative paths can work;
# builds the consumer with find_package(lobFetch 1.0 CONFIG REQUIRED) found
# through CMAKE_PREFIX_PATH, and natively once more from pkg-config's flags
# alone; runs each and compares the line it prints with EXPECTED. Natively
# a host that opens its cursor with the client's sqlcnc is built both ways
# too and reads DEMO_DB's greeting. A Windows package is refused by a native
# configure, with the reason.
#   check_package.sh native  BUILD_DIR SCRATCH_DIR EXPECTED CC PKG_CONFIG DEMO_DB [CFLAGS]
#   check_package.sh windows BUILD_DIR SCRATCH_DIR EXPECTED TOOLCHAIN CLIENT_DLL RUNNER...
# Natively liblobFetch.so has no search path of its own, so the consumers run
# with the prefix's lib on LD_LIBRARY_PATH, where the client is. On Windows the consumer runs
# through RUNNER with lobFetch.dll and CLIENT_DLL beside it. CFLAGS are the
# build's own, for a sanitized build's consumers.
set -eu
mode=$1 build=$2 scratch=$3 expected=$4
shift 4
consumer=$(cd "$(dirname "$0")/consumer" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"

quiet() {  # LOG COMMAND...: runs it, showing its output only if it fails
  log=$scratch/$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; echo "FAIL: $*"; exit 1; }
}

quiet install.log cmake --install "$build" --prefix "$scratch/staged"
mv "$scratch/staged" "$scratch/prefix"
prefix=$scratch/prefix

status=0
# The license travels with what is installed.
license=$prefix/share/doc/lobFetch/LICENSE
[ "$mode" = windows ] && license=$prefix/LICENSE
if [ -f "$license" ]; then echo "ok: the license is installed"; else echo "FAIL: no $license"; status=1; fi

check() {  # WHAT OUTPUT [WANT], WANT being EXPECTED unless given
  want=${3-$expected}
  if [ "$2" = "$want" ]; then
    echo "ok: $1 printed '$2'"
  else
    echo "FAIL: $1 printed '$2', want '$want'"
    status=1
  fi
}

case $mode in
native)
  cc=$1 pkg_config=$2 db=$3 cflags=${4:-}
  greeting=$(sqlite3 "$db" "select body from documents where name = 'greeting'")
  quiet configure.log cmake -S "$consumer" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags"
  quiet build.log cmake --build "$scratch/cmake"
  check "the CMake consumer" "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/cmake/consumer")"
  check "the CMake host over sqlcnc" \
    "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/cmake/connected" "$db")" "$greeting"

  # The documented line alone, word splitting of the flags meant.
  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" "$pkg_config" --cflags --libs lobFetch)
  for program in consumer connected; do
    # shellcheck disable=SC2086
    quiet "$program-cc.log" "$cc" $cflags "$consumer/$program.c" $flags -o "$scratch/pc-$program"
  done
  check "the pkg-config consumer ($flags)" \
    "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/pc-consumer")"
  check "the pkg-config host over sqlcnc" \
    "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/pc-connected" "$db")" "$greeting"
  ;;
windows)
  toolchain=$1 client=$2
  shift 2
  quiet configure.log cmake -S "$consumer" -B "$scratch/cmake" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  quiet build.log cmake --build "$scratch/cmake"
  cp "$prefix/bin/lobFetch.dll" "$client" "$scratch/cmake/"
  check "the CMake consumer" "$("$@" "$scratch/cmake/consumer.exe" | tr -d '\r')"

  # A native build is refused this package when it configures, saying why.
  if cmake -S "$consumer" -B "$scratch/native" -DCMAKE_PREFIX_PATH="$prefix" \
       >"$scratch/native.log" 2>&1; then
    echo "FAIL: a native build took the Windows package"
    status=1
  elif grep -q "a package for Windows" "$scratch/native.log"; then
    echo "ok: a native configure refuses the Windows package, saying why"
  else
    cat "$scratch/native.log"
    echo "FAIL: a native configure failed without saying the package is for Windows"
    status=1
  fi
  ;;
esac
exit $status
