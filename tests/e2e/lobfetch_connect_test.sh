#!/usr/bin/env bash
# lobfetch over the SQLite client's sqlcnc, which takes the whole connect
# string as the file's path: DATABASE/USER/PASSWORD with -u and a password
# from LOBFETCH_PASSWORD or typed on a terminal without echo, DATABASE/USER
# with none, and no password in any output. Also "-o -" and a value with a
# zero byte inside, whole.
#
# usage: lobfetch_connect_test.sh LOBFETCH DEMO_DB SQLITE3 SCRATCH_DIR
set -u
lobfetch=$1 db=$2 sqlite3=$3 scratch=$4

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1
failures=0
unset LOBFETCH_PASSWORD

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs lobfetch with stdin no terminal, leaving out, err and status.
run() {
  "$lobfetch" "$@" </dev/null >out 2>err
  status=$?
}

password=Tr0ub4dor-3
"$sqlite3" "$db" "select writefile('want', body) from documents where name = 'greeting'" >/dev/null
# The databases the connect strings name.
mkdir -p dbdir/alice
cp "$db" "dbdir/alice/$password"
cp "$db" dbdir/bob

LOBFETCH_PASSWORD=$password run -u alice dbdir documents body "name = 'greeting'"
[ $status -eq 0 ] && cmp -s out want || fail "-u with LOBFETCH_PASSWORD: status $status: $(cat err)"

LOBFETCH_PASSWORD=not-$password run -u alice dbdir documents body "name = 'greeting'"
[ $status -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] &&
  grep -q "^lobfetch: cannot connect to 'dbdir': SQL error 8114 - " err ||
  fail "wrong password: status $status, $(cat err)"
grep -q "$password" out err && fail "wrong password: the password was printed"

run -u bob dbdir documents body "name = 'greeting'"
[ $status -eq 0 ] && cmp -s out want || fail "-u without a password: status $status: $(cat err)"

# On a terminal: asked for, not echoed, and used.
python3 - "$lobfetch" "$password" <<'EOF' >tty.log 2>&1 || fail "password on a terminal: $(cat tty.log)"
import os, pty, sys
lobfetch, password = sys.argv[1], sys.argv[2]
env = {k: v for k, v in os.environ.items() if k != "LOBFETCH_PASSWORD"}
pid, fd = pty.fork()
if pid == 0:
    os.execve(lobfetch, [lobfetch, "-u", "alice", "-o", "tty.bin", "dbdir",
                         "documents", "body", "name = 'greeting'"], env)
seen = b""
while b"Password for alice: " not in seen:
    seen += os.read(fd, 1024)
os.write(fd, password.encode() + b"\n")
while True:
    try:
        chunk = os.read(fd, 1024)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
status = os.waitpid(pid, 0)[1]
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("exit status %d, terminal: %r" % (os.waitstatus_to_exitcode(status), seen))
if password.encode() in seen:
    sys.exit("the password was echoed: %r" % seen)
EOF
cmp -s tty.bin want || fail "password on a terminal: tty.bin differs"

# "-o -" is standard output.
run -o - "$db" documents body "name = 'greeting'"
[ $status -eq 0 ] && cmp -s out want && [ ! -e ./- ] || fail "-o -: status $status"

# A zero byte inside: the whole value, byte for byte.
run "$db" documents body "name = 'zero-inside'"
[ $status -eq 0 ] && [ "$(od -An -tx1 out | tr -d ' \n')" = 48656c6c6f00576f726c6421 ] ||
  fail "zero-inside: status $status, $(od -An -tx1 out)"

run --help
grep -q -- "-u USER" out && grep -q LOBFETCH_PASSWORD out && grep -q -- '"-o -"' out &&
  grep -q "a file that is no database" out && ! grep -q "not reliable" out ||
  fail "--help: $(cat out)"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "lobfetch over sqlcnc: all passed"
