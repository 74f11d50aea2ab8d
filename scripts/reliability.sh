#!/bin/sh
# Sanitizer and thread runs, each in its own build directory:
#   asan  - the native build with AddressSanitizer (and LeakSanitizer) and
#           UBSan in build/asan; every CTest test but those labelled
#           needs-plain-build (see tests/CMakeLists.txt).
#   tsan  - ThreadSanitizer in build/tsan; the concurrency tests.
#   fuzz  - the four fuzzers, each for its own time (fuzz/run.sh).
#   valgrind - memcheck over the behaviour suite of a plain build in
#           build/rel-dev (not run by default).
# Usage: scripts/reliability.sh [asan] [tsan] [fuzz] [valgrind]
#        (no argument: asan tsan fuzz)
# Exits nonzero when any run fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# Full paths: a compiler named differently from the cached one makes CMake
# drop the whole cache, and the other settings given with it.
cxx=$(command -v "${CXX:-g++}")
cc=$(command -v "${CC:-gcc}")
jobs=${JOBS:-4}
steps=${*:-asan tsan fuzz}

configure() {  # build dir, sanitizer flags
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2"
}

asan() {
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  configure "$root/build/asan" "$flags"
  cmake --build "$root/build/asan" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build/asan" --output-on-failure -LE needs-plain-build
}

tsan() {
  configure "$root/build/tsan" "-fsanitize=thread -fno-omit-frame-pointer"
  cmake --build "$root/build/tsan" -j"$jobs" --target concurrency_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$root/build/tsan" --output-on-failure -L concurrency
}

fuzz() {
  "$root/fuzz/run.sh"
}

valgrind() {
  configure "$root/build/rel-dev" ""
  cmake --build "$root/build/rel-dev" -j"$jobs" --target behaviour_test
  command valgrind --error-exitcode=1 --leak-check=full \
    "$root/build/rel-dev/tests/behaviour_test"
}

for step in $steps; do
  case $step in
    asan|tsan|fuzz|valgrind) echo "== $step"; "$step" ;;
    *) echo "unknown step: $step" >&2; exit 2 ;;
  esac
done
echo "== reliability runs passed: $steps"
