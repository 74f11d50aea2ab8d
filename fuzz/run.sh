#!/bin/sh
# Builds the fuzzers with clang-14 in build/fuzz and runs each for a bounded
# time (`times` below) from its seed corpus, fuzz/corpus/NAME, which
# make_corpus.py writes:
#   lobFetch  lobFetchColumn against a scripted client
#   manifest  the manifest's lines and the field escaping
#   names     the exported files' names from keys and --name values
#   options   the option parser over any argv
# Exits nonzero when any fuzzer finds a fault, after running the others; the
# failing input lands in build/fuzz/artifacts/ as NAME-crash-... and replays
# with
#   build/fuzz/fuzz/NAME_fuzzer build/fuzz/artifacts/<file>
# Usage: fuzz/run.sh [SECONDS [NAME...]]
#        (SECONDS for each fuzzer, default its time in `times`; default every NAME)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
# CI's seconds for each: the whole run, its build included, takes about three
# minutes on two cores.
times="lobFetch:60 manifest:35 names:40 options:20"
seconds=${1:-}
[ $# -gt 0 ] && shift
names=${*:-$(echo "$times" | sed "s/:[0-9]*//g")}

targets=
for name in $names; do
  case " $times " in
    *" $name:"*) targets="$targets ${name}_fuzzer" ;;
    *) echo "unknown fuzzer: $name" >&2; exit 2 ;;
  esac
done
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOBFETCH_TESTS=OFF -DLOBFETCH_FUZZ=ON
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j4

failed=
for name in $names; do
  own=${times##*"$name":}
  own=${own%% *}
  echo "== ${name}_fuzzer for ${seconds:-$own} s"
  # New inputs go to the scratch corpus, never into the committed seeds.
  work=$build/corpus/$name
  mkdir -p "$work" "$build/artifacts"
  (cd "$build/fuzz" && "./${name}_fuzzer" -max_total_time="${seconds:-$own}" \
     -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$build/artifacts/$name-" "$work" "$root/fuzz/corpus/$name") ||
    failed="$failed $name"
done
if [ -n "$failed" ]; then
  echo "fuzz: faults found by:$failed" >&2
  exit 1
fi
