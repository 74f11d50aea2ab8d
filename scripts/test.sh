#!/usr/bin/env bash
# Builds both targets and runs every test: the native suites against
# liblobFetch.so, then the same behaviour suite and the host checks against
# the 32-bit lobFetch.dll under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

cmake --preset win32
cmake --build --preset win32 -j "$jobs"
# One Wine prefix and server for the whole run: its tests go one at a time.
ctest --preset win32
