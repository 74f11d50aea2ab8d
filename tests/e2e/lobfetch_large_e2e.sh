#!/usr/bin/env bash
# lobfetch on a value as long columns hold them: 20 MB of random bytes with
# zero bytes inside, compared byte for byte with what the sqlite3 shell's
# writefile gives for the same row.
#
# usage: lobfetch_large_e2e.sh LOBFETCH SQLITE3 SCRATCH_DIR
set -u
lobfetch=$1 sqlite3=$2 scratch=$3
size=20000000

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1

# Random bytes hold zero bytes by themselves; a run of them at the start and
# at a segment's edge makes sure.
"$sqlite3" large.db "create table blobs(id integer primary key, body blob);
  insert into blobs values (1, zeroblob(3) || randomblob(32764) || zeroblob(2)
                               || randomblob($size - 32769));" || exit 1
"$sqlite3" large.db "select writefile('want.bin', body) from blobs where id = 1" >/dev/null
[ "$(wc -c <want.bin)" -eq $size ] || { echo "FAIL: sqlite3 wrote no $size-byte value" >&2; exit 1; }

if ! "$lobfetch" -o got.bin large.db blobs body "id = 1" 2>err; then
  echo "FAIL: lobfetch: $(cat err)" >&2
  exit 1
fi
if ! cmp -s got.bin want.bin; then
  echo "FAIL: the $size-byte value differs: $(cmp got.bin want.bin 2>&1 | head -n 1)" >&2
  exit 1
fi
rm -f got.bin want.bin large.db
echo "lobfetch large value: passed"
