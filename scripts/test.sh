#!/usr/bin/env bash
# Installs what the tests need (scripts/install-deps.sh), builds the three
# targets and runs every test: natively against liblobFetch.so, then the
# same behaviour suite, the host checks and the image checks against the
# 32-bit and the 64-bit lobFetch.dll under Wine. Ends with one line over all
# three: "N passed, N failed". Exits nonzero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 2
jobs=$(nproc)
passed=0 failed=0

# Builds and tests one target, adding its counts; a target that does not
# build counts as one failure.
run() {  # PRESET CTEST_ARGS...
  local preset=$1 log=build/$1-ctest.log
  shift
  if ! { cmake --preset "$preset" -DLOBFETCH_TESTS=ON &&
         cmake --build --preset "$preset" -j "$jobs"; }; then
    echo "test: the $preset build failed" >&2
    failed=$((failed + 1))
    return
  fi
  ctest --preset "$preset" "$@" 2>&1 | tee "$log"
  # "NN% tests passed, F tests failed out of T"
  local counts
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log")
  if [ -z "$counts" ]; then
    echo "test: ctest for $preset gave no summary" >&2
    failed=$((failed + 1))
    return
  fi
  set -- $counts
  failed=$((failed + $1))
  passed=$((passed + $2 - $1))
}

mkdir -p build
run native -j "$jobs"
# One Wine prefix and server per target for the whole run: its tests go one
# at a time.
run win32
run win64

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
