#!/bin/sh
# One commit gives the same lobFetch.dll, lobFetch.lib and lobfetch.exe
# wherever and whenever it is built, and what is installed and packaged is
# the very DLL and program the tests load. Copies the sources to another
# directory, builds the library and the program there, and compares the
# bytes with the first build's.
#   check_reproducible.sh SOURCE_DIR BUILD_DIR TOOLCHAIN BUILD_TYPE SCRATCH_DIR
set -eu
source_dir=$1 build=$2 toolchain=$3 build_type=$4 scratch=$5
rm -rf "$scratch"
mkdir -p "$scratch/src"

# Everything but build trees and the repository itself.
(cd "$source_dir" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$scratch/src" -xf -
toolchain_copy=$scratch/src/${toolchain#"$source_dir"/}
[ -f "$toolchain_copy" ] || toolchain_copy=$toolchain
cmake -S "$scratch/src" -B "$scratch/build" --toolchain "$toolchain_copy" \
  -DCMAKE_BUILD_TYPE="$build_type" -DLOBFETCH_TESTS=OFF >"$scratch/configure.log"
cmake --build "$scratch/build" --target lobFetch lobfetch_tool >"$scratch/build.log"

status=0
same() {  # what, first file, second file
  if cmp -s "$2" "$3"; then
    echo "same bytes: $1"
  else
    echo "FAIL: $1 differs: $2 and $3"
    status=1
  fi
}
# A signed build's DLL and program are compared without their signatures,
# which the copy, built unsigned, lacks.
unsigned() {  # file in the build's bin/
  if grep -q '^LOBFETCH_SIGN_PKCS12:[A-Z]*=.' "$build/CMakeCache.txt"; then
    osslsigncode remove-signature -in "$build/bin/$1" -out "$scratch/unsigned-$1" >/dev/null
    echo "$scratch/unsigned-$1"
  else
    echo "$build/bin/$1"
  fi
}
same lobFetch.dll "$(unsigned lobFetch.dll)" "$scratch/build/bin/lobFetch.dll"
same lobFetch.lib "$build/lobFetch.lib" "$scratch/build/lobFetch.lib"
same lobfetch.exe "$(unsigned lobfetch.exe)" "$scratch/build/bin/lobfetch.exe"

# What cmake --install and cpack ship is the DLL and program the tests load.
cmake --install "$build" --prefix "$scratch/install" >/dev/null
same "installed lobFetch.dll" "$build/bin/lobFetch.dll" "$scratch/install/bin/lobFetch.dll"
same "installed lobFetch.lib" "$build/lobFetch.lib" "$scratch/install/lib/lobFetch.lib"
same "installed lobfetch.exe" "$build/bin/lobfetch.exe" "$scratch/install/bin/lobfetch.exe"
(cd "$build" && cpack -B "$scratch/package" >/dev/null)
mkdir -p "$scratch/unpacked"
for zip in "$scratch"/package/*.zip; do
  (cd "$scratch/unpacked" && cmake -E tar xf "$zip")
done
for file in lobFetch.dll lobfetch.exe; do
  packaged=$(find "$scratch/unpacked" -name $file)
  same "packaged $file" "$build/bin/$file" "${packaged:-missing}"
done
exit $status
