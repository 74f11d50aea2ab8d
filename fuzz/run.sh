#!/bin/sh
# Builds the fuzzer with clang-14 in build/fuzz and runs it for a bounded
# time, starting from the seed corpus. Exits nonzero on any finding; the
# failing input lands in build/fuzz/artifacts/ and replays with
#   build/fuzz/fuzz/lobFetch_fuzzer build/fuzz/artifacts/<file>
# Usage: fuzz/run.sh [seconds]   (default 60)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$root/build/fuzz

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOBFETCH_TESTS=OFF -DLOBFETCH_FUZZ=ON
cmake --build "$build" --target lobFetch_fuzzer -j4

# New inputs go to the scratch corpus, never into the committed seeds.
work=$build/corpus
mkdir -p "$work" "$build/artifacts"
cd "$build/fuzz"
./lobFetch_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/" \
  "$work" "$root/fuzz/corpus"
