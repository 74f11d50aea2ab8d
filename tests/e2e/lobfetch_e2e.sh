#!/usr/bin/env bash
# lobfetch end to end against the demo database: every value compared byte
# for byte with what the sqlite3 shell writes for it, the cuts, the failures
# and the bad arguments, then the same fetch from an installed copy.
#
# usage: lobfetch_e2e.sh LOBFETCH DEMO_DB SQLITE3 SCRATCH_DIR CMAKE BUILD_DIR
set -u
lobfetch=$1 db=$2 sqlite3=$3 scratch=$4 cmake=$5 build=$6

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1
scratch=$(pwd -P)  # as lobfetch sees its own folder
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs lobfetch with the arguments, leaving out, err and status.
run() {
  "$lobfetch" "$@" >out 2>err
  status=$?
}

# What the sqlite3 shell writes for an expression over one row.
expected() {  # FILE EXPRESSION CONDITION
  rm -f "$1"
  "$sqlite3" "$db" "select writefile('$1', $2) from documents where $3" >/dev/null
  [ -e "$1" ] || : >"$1"  # writefile of NULL writes nothing
}

# Whole values, at and across 32767 bytes.
for name in greeting exact-32767 exact-32768 text-65535 large-300000 zero-inside null empty; do
  expected want body "name = '$name'"
  run "$db" documents body "name = '$name'"
  [ $status -eq 0 ] || fail "$name: status $status: $(cat err)"
  cmp -s out want || fail "$name: output differs from sqlite3's ($(wc -c <out) bytes, want $(wc -c <want))"
  [ -s err ] && fail "$name: wrote to stderr: $(cat err)"
done
[ "$(wc -c <want)" -eq 0 ] || fail "the empty value is not empty"

# To a file: the same bytes, nothing on stdout.
expected want body "name = 'large-300000'"
run -o large.bin "$db" documents body "name = 'large-300000'"
[ $status -eq 0 ] && cmp -s large.bin want && [ ! -s out ] ||
  fail "-o: status $status, file differs or stdout not empty"

# -o FILE keeps what FILE held until the whole value is written: a failed
# fetch, and a write that fails partway (a file-size limit), leave it as it
# was with nothing beside it; a success replaces it and keeps its
# permissions. A link is kept and the file it names replaced; a device is
# written to itself.
mkdir kept
echo "old content" >kept/value.bin
chmod 640 kept/value.bin
kept_as_was() {  # WHAT
  [ "$(cat kept/value.bin)" = "old content" ] || fail "$1: the old file changed"
  [ "$(ls -A kept)" = value.bin ] || fail "$1: left in the folder: $(ls -A kept | tr '\n' ' ')"
}
run -o kept/value.bin "$db" documents body "name = 'nope'"
[ $status -eq 1 ] || fail "-o, failed fetch: status $status, want 1"
kept_as_was "-o, failed fetch"
# 100 KiB allowed, 300000 bytes to write.
(ulimit -f 100 && run -o kept/value.bin "$db" documents body "name = 'large-300000'" &&
  echo $status >status)
status=$(cat status)
[ "$status" -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] &&
  grep -q "^lobfetch: cannot write 'kept/value.bin': File too large$" err ||
  fail "-o, file-size limit: status $status, stderr '$(cat err)'"
kept_as_was "-o, file-size limit"
expected want body "name = 'large-300000'"
run -o kept/value.bin "$db" documents body "name = 'large-300000'"
[ $status -eq 0 ] && cmp -s kept/value.bin want || fail "-o over a file: status $status, $(cat err)"
[ "$(stat -c %a kept/value.bin)" = 640 ] || fail "-o over a file: mode $(stat -c %a kept/value.bin), want 640"
[ "$(ls -A kept)" = value.bin ] || fail "-o over a file: left in the folder: $(ls -A kept | tr '\n' ' ')"
(umask 027 && run -o kept/new.bin "$db" documents body "id = 1")
[ "$(stat -c %a kept/new.bin)" = 640 ] || fail "-o new file under umask 027: mode $(stat -c %a kept/new.bin)"
ln -s value.bin kept/link.bin
run -o kept/link.bin "$db" documents body "id = 1"
[ $status -eq 0 ] && [ -L kept/link.bin ] && cmp -s kept/value.bin kept/new.bin ||
  fail "-o through a link: status $status, link kept: $([ -L kept/link.bin ] && echo yes || echo no)"
run -o /dev/null "$db" documents body "id = 1"
[ $status -eq 0 ] && [ -c /dev/null ] || fail "-o /dev/null: status $status, $(cat err)"

# Cuts with --max-length, below, across and beyond the value's length.
for n in 0 1 100 32767 32768 40000 299999 300000 1000000; do
  expected want "substr(body, 1, $n)" "name = 'large-300000'"
  run --max-length "$n" "$db" documents body "name = 'large-300000'"
  [ $status -eq 0 ] && cmp -s out want ||
    fail "--max-length $n: status $status, $(wc -c <out) bytes, want $(wc -c <want)"
done
run --max-length=40000 "$db" documents body "id = 5"
[ $status -eq 0 ] && [ "$(wc -c <out)" -eq 40000 ] || fail "--max-length=40000"

# Failures the library reports: exit 1, its message, no output file.
check_sql_error() {  # MESSAGE CONDITION
  rm -f never.bin
  run -o never.bin "$db" documents body "$2"
  [ $status -eq 1 ] || fail "'$2': status $status, want 1"
  [ "$(cat err)" = "$1" ] || fail "'$2': stderr '$(cat err)', want '$1'"
  [ -e never.bin ] && fail "'$2': the output file was created"
  [ -s out ] && fail "'$2': wrote to stdout"
}
check_sql_error "SQL error 1 - no row: the statement has no further row" "name = 'nope'"
check_sql_error "SQL error 8101 - incomplete input" ""
check_sql_error 'SQL error 8101 - near "=": syntax error' "id = = 1"
check_sql_error 'SQL error 8101 - near "where": syntax error' "where"
run "$db" documents nope "id = 1"
[ $status -eq 1 ] && [ "$(cat err)" = "SQL error 8101 - no such column: nope" ] ||
  fail "unknown column: status $status, $(cat err)"

# Local faults: exit 2 and one line on stderr.
check_usage() {  # WHAT ARGS...
  local what=$1
  shift
  run "$@"
  [ $status -eq 2 ] || fail "$what: status $status, want 2"
  [ "$(wc -l <err)" -eq 1 ] && grep -q '^lobfetch: ' err ||
    fail "$what: stderr is not one lobfetch line: $(cat err)"
  [ -s out ] && fail "$what: wrote to stdout"
}
check_usage "missing database" "$scratch/missing.db" documents body "id = 1"
[ -e "$scratch/missing.db" ] && fail "the missing database was created"
grep -q "cannot connect to .*unable to open database file" err || fail "missing database: $(cat err)"
mkdir -p adir
check_usage "directory as database" adir documents body "id = 1"
echo "plain text, and long enough to be looked at as a database header" >text.db
check_usage "text file as database" text.db documents body "id = 1"
grep -q "file is not a database" err || fail "text file: $(cat err)"
check_usage "no arguments"
check_usage "three arguments" "$db" documents body
check_usage "five arguments" "$db" documents body "id = 1" extra
check_usage "max-length not a number" --max-length abc "$db" documents body "id = 1"
check_usage "max-length negative" --max-length -1 "$db" documents body "id = 1"
check_usage "max-length too big" --max-length 4294967296 "$db" documents body "id = 1"
check_usage "max-length empty" --max-length= "$db" documents body "id = 1"
check_usage "max-length without value" "$db" documents body "id = 1" --max-length
check_usage "-o without file" "$db" documents body "id = 1" -o
check_usage "unknown option" --frobnicate "$db" documents body "id = 1"
check_usage "unwritable output" -o adir/no/such/dir/x "$db" documents body "id = 1"
check_usage "a folder as output" -o adir "$db" documents body "id = 1"
grep -q "cannot write 'adir': Is a directory" err && [ -d adir ] || fail "a folder as output: $(cat err)"

# A condition that starts with '-', after "--".
run "$db" documents body -- "-id = -1"
[ $status -eq 0 ] && [ "$(cat out)" = "Hello, lobFetch! Grüße — 日本語" ] || fail "--: status $status"

run --help
[ $status -eq 0 ] && grep -q "^usage: lobfetch" out && grep -q "Example" out &&
  grep -q "zero byte" out || fail "--help"

# Installed: bin/lobfetch loads ../lib's SQLite client and liblobFetch.so.
# Without the client it says so in one line, naming each folder it looked
# in once; a client on LD_LIBRARY_PATH is taken, before the installed one.
if "$cmake" --install "$build" --prefix "$scratch/prefix" >install.log 2>&1; then
  installed=$(find "$scratch/prefix" -path '*/bin/lobfetch' | head -n 1)
  libdir=$(dirname "$(find "$scratch/prefix" -name liblobFetch.so | head -n 1)")
  expected want body "name = 'exact-32768'"
  if [ -z "$installed" ]; then
    fail "install: no bin/lobfetch"
  else
    run_installed() { env -u LD_LIBRARY_PATH "$installed" "$@" >out 2>err; status=$?; }
    run_installed "$db" documents body "name = 'exact-32768'"
    [ $status -eq 0 ] && cmp -s out want || fail "installed lobfetch: $(cat err)"

    mkdir -p client
    mv "$libdir/libsqlwntm.so" client/
    what="installed, without the client"
    run_installed "$db" documents body "name = 'exact-32768'"
    [ $status -eq 2 ] || fail "$what: status $status, want 2"
    [ "$(wc -l <err)" -eq 1 ] &&
      grep -q "^lobfetch: cannot load libsqlwntm.so, the database client: not found in .*; put the folder that holds it on LD_LIBRARY_PATH$" err ||
      fail "$what: stderr '$(cat err)'"
    [ "$(grep -o "$libdir[,; ]" err | wc -l)" -eq 1 ] || fail "$what: $libdir not named once: $(cat err)"
    [ -s out ] && fail "$what: wrote to stdout"

    LD_LIBRARY_PATH=$scratch/client "$installed" "$db" documents body "name = 'exact-32768'" >out 2>err
    [ $? -eq 0 ] && cmp -s out want || fail "installed, the client on LD_LIBRARY_PATH: $(cat err)"
    mv client/libsqlwntm.so "$libdir/"
    # LD_LIBRARY_PATH comes first: a broken client there is tried, and named.
    mkdir -p junk
    echo "no library" >junk/libsqlwntm.so
    LD_LIBRARY_PATH=$scratch/junk "$installed" "$db" documents body "name = 'exact-32768'" >out 2>err
    [ $? -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] &&
      grep -q "^lobfetch: cannot load libsqlwntm.so, the database client: $scratch/junk/libsqlwntm.so: " err ||
      fail "installed, a broken client on LD_LIBRARY_PATH: $(cat err)"

    mv "$libdir/liblobFetch.so" client/
    what="installed, without liblobFetch.so"
    run_installed "$db" documents body "name = 'exact-32768'"
    [ $status -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] &&
      grep -q "^lobfetch: cannot load liblobFetch.so: not found in " err ||
      fail "$what: status $status, stderr '$(cat err)'"
    for folder in "$(dirname "$installed")" "$libdir" "$scratch/prefix"; do
      [ "$(grep -o "$folder[,; ]" err | wc -l)" -eq 1 ] || fail "$what: $folder not named once: $(cat err)"
    done
    mv client/liblobFetch.so "$libdir/"
  fi
else
  fail "cmake --install: $(tail -n 3 install.log)"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "lobfetch end to end: all passed"
