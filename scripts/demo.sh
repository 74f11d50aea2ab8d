#!/usr/bin/env bash
# The quick start: installs what is missing, builds the native tree, makes
# the demo database and fetches its few-hundred-KB value through
# liblobFetch.so with lobfetch, checked against the sqlite3 shell.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native
cmake --build --preset native -j "$(nproc)"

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
