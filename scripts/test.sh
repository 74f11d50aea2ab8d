#!/usr/bin/env bash
# Builds the three targets and runs every test: the native suites against
# liblobFetch.so, then the same behaviour suite, the host checks and the
# image checks against the 32-bit and the 64-bit lobFetch.dll under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# One Wine prefix and server per target for the whole run: its tests go one
# at a time.
for target in win32 win64; do
  cmake --preset "$target"
  cmake --build --preset "$target" -j "$jobs"
  ctest --preset "$target"
done
