#!/bin/sh
# One commit gives the same lobFetch.dll and lobFetch.lib wherever and
# whenever it is built, and what is installed and packaged is the very DLL
# the tests load. Copies the sources to another directory, builds the
# library there, and compares the bytes with the first build's.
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
cmake --build "$scratch/build" --target lobFetch >"$scratch/build.log"

status=0
same() {  # what, first file, second file
  if cmp -s "$2" "$3"; then
    echo "same bytes: $1"
  else
    echo "FAIL: $1 differs: $2 and $3"
    status=1
  fi
}
same lobFetch.dll "$build/bin/lobFetch.dll" "$scratch/build/bin/lobFetch.dll"
same lobFetch.lib "$build/lobFetch.lib" "$scratch/build/lobFetch.lib"

# What cmake --install and cpack ship is the DLL the tests load.
cmake --install "$build" --prefix "$scratch/install" >/dev/null
same "installed lobFetch.dll" "$build/bin/lobFetch.dll" "$scratch/install/bin/lobFetch.dll"
same "installed lobFetch.lib" "$build/lobFetch.lib" "$scratch/install/lib/lobFetch.lib"
(cd "$build" && cpack -B "$scratch/package" >/dev/null)
mkdir -p "$scratch/unpacked"
for zip in "$scratch"/package/*.zip; do
  (cd "$scratch/unpacked" && cmake -E tar xf "$zip")
done
packaged=$(find "$scratch/unpacked" -name lobFetch.dll)
same "packaged lobFetch.dll" "$build/bin/lobFetch.dll" "${packaged:-missing}"
exit $status
