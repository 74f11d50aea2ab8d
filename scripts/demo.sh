#!/usr/bin/env bash
# The quick start: installs what the demo needs and is missing, builds the
# native library, the SQLite client, lobfetch and the demo database (no
# tests), and fetches the database's few-hundred-KB value through
# liblobFetch.so with lobfetch, checked against the sqlite3 shell.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo
# The tests stay as they were if this tree has them (scripts/test.sh).
tests=OFF
[ -f build/native/CMakeCache.txt ] && grep -q '^LOBFETCH_TESTS:BOOL=ON' build/native/CMakeCache.txt && tests=ON
cmake --preset native -DLOBFETCH_TESTS=$tests
cmake --build --preset native -j "$(nproc)" --target lobfetch_tool demo_db

build=build/native
db=$build/demo/demo.db
lobfetch=$build/tools/lobfetch
name=large-300000
out=$build/demo/$name.bin
want=$build/demo/$name.sqlite3.bin

"$lobfetch" -o "$out" "$db" documents body "name = '$name'"
rm -f "$want"
sqlite3 "$db" "select writefile('$want', body) from documents where name = '$name'" >/dev/null
id=$(sqlite3 "$db" "select id from documents where name = '$name'")
rows=$(sqlite3 "$db" "select count(*) from documents")
bytes=$(stat -c %s "$out")

echo
echo "demo: built $build: liblobFetch.so, the SQLite client libsqlwntm.so, $lobfetch"
echo "demo: made $db from demo/demo.sql: table documents, $rows rows"
echo "demo: fetched row $id (name '$name', column body) through liblobFetch.so: $bytes bytes"
if cmp -s "$out" "$want"; then
  echo "demo: wrote it to $out; it matches byte for byte what sqlite3 gives for that value"
  rm -f "$want"
else
  echo "demo: wrote it to $out, but it differs from what sqlite3 gives ($want)" >&2
  exit 1
fi
echo "demo: try $lobfetch --help"
