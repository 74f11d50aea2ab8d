#!/usr/bin/env bash
# Installs, as root on Debian 12, what lobFetch needs and is missing:
#   install-deps.sh demo   the native library, the SQLite client, lobfetch
#                          and the demo database: compilers, CMake, SQLite,
#                          libcrypto (lobfetch -d's SHA-256)
#   install-deps.sh        everything the tests need besides: the MinGW-w64
#                          compilers, 32- and 64-bit Wine, the LLVM tools for
#                          import libraries and MSVC-style hosts, Free Pascal
#                          with the sources its Windows units are built from,
#                          Mono for the .NET binding, the test and benchmark
#                          libraries, the sanitizers' runtime, valgrind,
#                          osslsigncode with openssl for the signed build, the
#                          Unicode data that file names' table comes from, the
#                          locales' sources a test compiles a Russian one from
#                          for Wine, and man with groff, which render lobfetch's
#                          manual page.
# Quick when everything is there: it asks apt only for what is missing.
set -euo pipefail

demo=(cmake make gcc g++ pkg-config sqlite3 libsqlite3-dev libssl-dev)
tests=(
  ninja-build googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 wine32:i386 python3-pefile
  clang-14 libclang-rt-14-dev llvm-14 lld-14 fp-compiler fpc-source
  mono-mcs mono-runtime valgrind osslsigncode openssl unicode-data
  locales man-db groff-base
)
case "${1:-all}" in
  demo) packages=("${demo[@]}") ;;
  all) packages=("${demo[@]}" "${tests[@]}") ;;
  *) echo "usage: install-deps.sh [demo]" >&2; exit 2 ;;
esac

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root" >&2; exit 2; }
  sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
# 32-bit Wine comes from the i386 architecture.
if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
