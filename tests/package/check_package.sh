#!/bin/sh
# The installed package as host projects take it. Installs the build into a
# prefix and then moves that prefix, so that only relative paths can work;
# builds the consumer with find_package(lobFetch 1.0 CONFIG REQUIRED), and
# natively once more from pkg-config's flags alone; runs each and compares
# the line it prints with EXPECTED.
#   check_package.sh native  BUILD_DIR SCRATCH_DIR EXPECTED CC PKG_CONFIG [CFLAGS]
#   check_package.sh windows BUILD_DIR SCRATCH_DIR EXPECTED TOOLCHAIN CLIENT_DLL RUNNER...
# Natively liblobFetch.so has no search path of its own, so the consumers run
# with the prefix's lib on LD_LIBRARY_PATH, where the client is. On Windows
# the consumer runs through RUNNER with lobFetch.dll and CLIENT_DLL beside it.
# CFLAGS are the build's own, for a sanitized build's consumers.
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
check() {  # WHAT OUTPUT
  if [ "$2" = "$expected" ]; then
    echo "ok: $1 printed '$2'"
  else
    echo "FAIL: $1 printed '$2', want '$expected'"
    status=1
  fi
}

case $mode in
native)
  cc=$1 pkg_config=$2 cflags=${3:-}
  quiet configure.log cmake -S "$consumer" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags"
  quiet build.log cmake --build "$scratch/cmake"
  check "the CMake consumer" "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/cmake/consumer")"

  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" "$pkg_config" --cflags --libs lobFetch)
  # Word splitting of the flags is meant.
  # shellcheck disable=SC2086
  "$cc" $cflags -o "$scratch/pkg-config-consumer" "$consumer/consumer.c" $flags
  check "the pkg-config consumer ($flags)" \
    "$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/pkg-config-consumer")"
  ;;
windows)
  toolchain=$1 client=$2
  shift 2
  quiet configure.log cmake -S "$consumer" -B "$scratch/cmake" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DlobFetch_DIR="$prefix/lib/cmake/lobFetch"
  quiet build.log cmake --build "$scratch/cmake"
  cp "$prefix/bin/lobFetch.dll" "$client" "$scratch/cmake/"
  check "the CMake consumer" "$("$@" "$scratch/cmake/consumer.exe" | tr -d '\r')"
  ;;
esac
exit $status
