#!/usr/bin/env bash
# lobfetch over the SQLite client's sqlcnc, whose connect string is
# DATABASE, DATABASE/USER or DATABASE/USER/PASSWORD: the longest leading
# part that names an existing file is the database, and the user and
# password after it are not checked. -u with a password from
# LOBFETCH_PASSWORD, typed on a terminal without echo, or none, and the
# input ending at the prompt, which connects to nothing; no password in any
# output. Also "-o -" and a value with a zero byte inside, whole.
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

LOBFETCH_PASSWORD=$password run -u alice "$db" documents body "name = 'greeting'"
[ $status -eq 0 ] && cmp -s out want || fail "-u with LOBFETCH_PASSWORD: status $status: $(cat err)"
grep -q "$password" out err && fail "-u with LOBFETCH_PASSWORD: the password was printed"

run -u bob "$db" documents body "name = 'greeting'"
[ $status -eq 0 ] && cmp -s out want || fail "-u without a password: status $status: $(cat err)"

LOBFETCH_PASSWORD=$password run -u alice missing.db documents body "name = 'greeting'"
[ $status -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] &&
  grep -q "^lobfetch: cannot connect to 'missing.db': SQL error " err ||
  fail "-u, missing database: status $status, $(cat err)"
grep -q "$password" out err && fail "-u, missing database: the password was printed"
[ -e missing.db ] && fail "-u, missing database: it was created"

# Runs lobfetch -u alice -o tty.bin on a terminal and types TYPED (a Python
# bytes literal) once asked, leaving all the terminal showed in tty.log and
# the exit status in status.
on_terminal() {  # TYPED
  rm -f tty.bin
  python3 - "$lobfetch" "$db" "$1" <<'EOF' >tty.log 2>tty.err
import ast, os, pty, signal, sys
lobfetch, db, typed = sys.argv[1], sys.argv[2], ast.literal_eval(sys.argv[3])
signal.signal(signal.SIGALRM, lambda *_: sys.exit("timed out: %r" % seen))
signal.alarm(30)
env = {k: v for k, v in os.environ.items() if k != "LOBFETCH_PASSWORD"}
seen = b""
pid, fd = pty.fork()
if pid == 0:
    os.execve(lobfetch, [lobfetch, "-u", "alice", "-o", "tty.bin", db,
                         "documents", "body", "name = 'greeting'"], env)
while b"Password for alice: " not in seen:
    seen += os.read(fd, 1024)
os.write(fd, typed)
while True:
    try:
        chunk = os.read(fd, 1024)
    except OSError:  # the program ended
        break
    if not chunk:
        break
    seen += chunk
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
EOF
  status=$?
}

# Asked for, not echoed, and used.
on_terminal "b'$password\\n'"
[ $status -eq 0 ] && cmp -s tty.bin want || fail "password on a terminal: status $status, $(cat tty.log tty.err)"
grep -q "$password" tty.log && fail "password on a terminal: it was echoed: $(cat tty.log)"

# The input ends at the prompt (Ctrl-D), at once or after some of the
# password: the line is ended, one line says why, and nothing is fetched.
for typed in "b'\\x04'" "b'${password:0:5}\\x04\\x04'"; do
  on_terminal "$typed"
  [ $status -eq 2 ] || fail "input ended at the prompt ($typed): status $status, want 2: $(cat tty.err)"
  [ "$(cat tty.log)" = $'Password for alice: \r\nlobfetch: no password for alice: the input ended at the prompt\r' ] ||
    fail "input ended at the prompt ($typed): the terminal showed $(od -c tty.log | head -n 5)"
  [ -e tty.bin ] && fail "input ended at the prompt ($typed): the value was fetched"
done

# "-o -" is standard output.
run -o - "$db" documents body "name = 'greeting'"
[ $status -eq 0 ] && cmp -s out want && [ ! -e ./- ] || fail "-o -: status $status"

# A zero byte inside: the whole value, byte for byte.
run "$db" documents body "name = 'zero-inside'"
[ $status -eq 0 ] && [ "$(od -An -tx1 out | tr -d ' \n')" = 48656c6c6f00576f726c6421 ] ||
  fail "zero-inside: status $status, $(od -An -tx1 out)"

# The help's words, its lines joined, as wrapping may break a phrase.
run --help
tr '\n' ' ' <out | tr -s ' ' >help
grep -q -- "-u USER" help && grep -q LOBFETCH_PASSWORD help && grep -q -- '"-o -"' help &&
  grep -q "a file that is no database" help && grep -q "Ctrl-D" help && ! grep -q "not reliable" help ||
  fail "--help: $(cat out)"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "lobfetch over sqlcnc: all passed"
