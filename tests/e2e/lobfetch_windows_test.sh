#!/usr/bin/env bash
# lobfetch.exe under Wine against the scripted client built as sqlwntm.dll:
# a value of several segments with zero bytes, CR/LF and byte 26 inside,
# byte for byte to a file and to stdout; a client failure and output that
# cannot be written, each ending the cursor with sqldis; -o FILE kept as it
# was when the fetch or its replacing fails; each DLL missing, no DLL at
# all, or one of the other bitness; the connect string with and without a
# password, from the environment or typed on a terminal, which no output
# shows, and the input ending at the prompt; the installed copy with the
# client's folder on PATH.
#
# Each case runs copies in folders of its own, with WINEPATH empty unless
# the case sets it: the scripted sqlwntm.dll is taken from beside
# lobfetch.exe or from a folder on WINEPATH.
#
# The scripted client takes the value from SCRIPTED_VALUE_FILE and writes
# the connect string it got to SCRIPTED_CONNECT_LOG and the cursor it ended
# to SCRIPTED_DISCONNECT_LOG (see ScriptedClient.h).
#
# usage: lobfetch_windows_test.sh WINE_RUN PREFIX ARCH BIN_DIR SCRATCH_DIR CMAKE BUILD_DIR
set -u
wine_run=$1 prefix=$2 arch=$3 bin=$4 scratch=$5 cmake=$6 build=$7

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1
failures=0
unset LOBFETCH_PASSWORD SCRIPTED_VALUE_FILE SCRIPTED_CONNECT_LOG SCRIPTED_DISCONNECT_LOG

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs EXE with the arguments under Wine, stdin not a terminal, leaving out,
# err and status.
run_exe() {  # EXE ARGS...
  "$wine_run" "$prefix" "$arch" "$@" </dev/null >out 2>err
  status=$?
}
run() { run_exe app/lobfetch.exe "$@"; }

# The scripted client: beside lobfetch.exe, or in a folder on WINEPATH
# (Windows paths, ';' between them).
standin=
if [ -e "$bin/sqlwntm.dll" ]; then
  standin=$bin/sqlwntm.dll
else
  IFS=';' read -r -a folders <<<"${WINEPATH:-}"
  for folder in "${folders[@]}"; do
    case $folder in
      [Zz]:*) folder=${folder#??} folder=${folder//\\//} ;;
      [A-Za-z]:*) folder=$("$wine_run" "$prefix" "$arch" winepath -u "$folder" 2>/dev/null) ;;
    esac
    if [ -n "$folder" ] && [ -e "$folder/sqlwntm.dll" ]; then
      standin=$folder/sqlwntm.dll
      break
    fi
  done
fi
if [ -z "$standin" ]; then
  echo "FAIL: no scripted sqlwntm.dll beside lobfetch.exe or on WINEPATH ('${WINEPATH:-}')" >&2
  exit 1
fi
unset WINEPATH
mkdir app
cp "$bin/lobfetch.exe" "$bin/lobFetch.dll" "$standin" app/

# 100000 bytes: four 32767-byte segments' worth, with zero bytes, CR/LF,
# LF alone and byte 26 throughout and across each segment's edge.
python3 - <<'EOF'
value = bytearray(i * 7 % 251 for i in range(100000))
for at in (0, 100, 4095, 4096, 32766, 32767, 32768, 65534, 65535, 99990):
    value[at:at + 6] = b"\0\r\n\x1a\n\0"
value[-3:] = b"\x1a\r\n"
open("value.bin", "wb").write(value)
EOF
export SCRIPTED_VALUE_FILE=value.bin SCRIPTED_CONNECT_LOG=connect.txt
export SCRIPTED_DISCONNECT_LOG=disconnect.txt

# The cursor sqlcnc gave was ended with sqldis.
check_disconnected() {  # WHAT
  [ "$(cat disconnect.txt 2>/dev/null)" = 1 ] || fail "$1: the cursor was not ended with sqldis"
  rm -f disconnect.txt
}

run -o got.bin DB documents body "id = 5"
[ $status -eq 0 ] || fail "-o: status $status: $(cat err)"
cmp -s got.bin value.bin || fail "-o: the file differs from the value"
[ -s out ] && fail "-o: wrote to stdout"
[ -s err ] && fail "-o: wrote to stderr: $(cat err)"
[ "$(cat connect.txt)" = DB ] || fail "connect string '$(cat connect.txt)', want 'DB'"
check_disconnected "-o"

for to in stdout "-o -"; do
  # shellcheck disable=SC2086
  run ${to#stdout} DB documents body "id = 5"
  [ $status -eq 0 ] && cmp -s out value.bin ||
    fail "$to: status $status, $(wc -c <out) bytes differ from the value"
done
run --max-length=40000 DB documents body "id = 5"
[ $status -eq 0 ] && cmp -s out <(head -c 40000 value.bin) ||
  fail "--max-length=40000: status $status, $(wc -c <out) bytes"

# The client fails: no row. Exit 1, the library's message, no file.
SCRIPTED_VALUE_FILE='' run -o never.bin DB documents body "id = 5"
[ $status -eq 1 ] || fail "client failure: status $status, want 1"
# Windows ends stderr's text lines with CR/LF.
[ "$(tr -d '\r' <err)" = "SQL error 9003 - scripted error" ] ||
  fail "client failure: stderr '$(cat err)'"
[ -e never.bin ] && fail "client failure: the output file was created"
check_disconnected "client failure"

# Output that cannot be written: exit 2, and the cursor ended all the same.
run -o no/such/dir/x.bin DB documents body "id = 5"
[ $status -eq 2 ] && grep -q "^lobfetch: cannot write 'no/such/dir/x.bin'" err ||
  fail "unwritable output: status $status, $(cat err)"
check_disconnected "unwritable output"

# -o FILE keeps what FILE held until the whole value is written: a failed
# fetch, and a replace that fails (FILE a folder), leave it as it was with
# nothing beside it; a success replaces it. A device is written to itself.
mkdir -p kept/folder.bin
echo "old content" >kept/value.bin
kept_as_was() {  # WHAT
  [ "$(cat kept/value.bin)" = "old content" ] || fail "$1: the old file changed"
  [ "$(ls -A kept | tr '\n' ' ')" = "folder.bin value.bin " ] ||
    fail "$1: left in the folder: $(ls -A kept | tr '\n' ' ')"
}
SCRIPTED_VALUE_FILE='' run -o kept/value.bin DB documents body "id = 5"
[ $status -eq 1 ] || fail "-o, failed fetch: status $status, want 1"
kept_as_was "-o, failed fetch"
run -o kept/folder.bin DB documents body "id = 5"
[ $status -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] && grep -q "^lobfetch: cannot write 'kept/folder.bin': Windows error " err ||
  fail "-o, a folder: status $status, stderr '$(cat err)'"
[ -d kept/folder.bin ] || fail "-o, a folder: it is gone"
kept_as_was "-o, a folder"
run -o kept/value.bin DB documents body "id = 5"
[ $status -eq 0 ] && cmp -s kept/value.bin value.bin || fail "-o over a file: status $status, $(cat err)"
[ "$(ls -A kept | tr '\n' ' ')" = "folder.bin value.bin " ] ||
  fail "-o over a file: left in the folder: $(ls -A kept | tr '\n' ' ')"
run -o NUL DB documents body "id = 5"
[ $status -eq 0 ] && [ ! -e NUL ] || fail "-o NUL: status $status, $(cat err)"

# The password reaches the client and shows in no output, on success and
# when the connect fails.
LOBFETCH_PASSWORD=Pa55-w0rd run -u APPUSER DB documents body "id = 5"
[ $status -eq 0 ] && cmp -s out value.bin || fail "-u: status $status: $(cat err)"
[ "$(cat connect.txt)" = DB/APPUSER/Pa55-w0rd ] ||
  fail "-u with LOBFETCH_PASSWORD: connect string '$(cat connect.txt)'"
grep -q Pa55-w0rd out err && fail "-u: the password was printed"
SCRIPTED_VALUE_FILE=missing.bin LOBFETCH_PASSWORD=Pa55-w0rd run -u APPUSER DB documents body "id = 5"
[ $status -eq 2 ] && grep -q "^lobfetch: cannot connect to 'DB': SQL error 9006" err ||
  fail "failed connect: status $status, $(cat err)"
grep -q Pa55-w0rd out err && fail "failed connect: the password was printed"

# No password and stdin no terminal: none is asked for.
rm -f connect.txt
run -u APPUSER DB documents body "id = 5"
[ $status -eq 0 ] && [ "$(cat connect.txt)" = DB/APPUSER ] ||
  fail "-u without a password: status $status, connect string '$(cat connect.txt)'"

# Runs lobfetch.exe -u APPUSER -o tty.bin on a terminal (Wine gives the
# program a console on it) and, once asked, types TYPED (a Python bytes
# literal) or, given "close", closes the terminal, which ends the input;
# the exit status in status, what the terminal showed in tty.log.
on_console() {  # TYPED|close
  rm -f connect.txt tty.bin
  python3 - "$wine_run" "$prefix" "$arch" app/lobfetch.exe "$1" <<'EOF' >tty.log 2>&1
import ast, os, pty, re, select, signal, sys, termios, time
wine_run, prefix, arch, exe, typed = sys.argv[1:]
# A prompt or an end that never comes fails the test rather than hang it.
signal.signal(signal.SIGALRM, lambda *_: sys.exit("timed out: %r" % seen))
signal.alarm(60)
seen = b""
pid, fd = pty.fork()
if pid == 0:
    # The terminal closing ends the input, not the program.
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    os.execv("/bin/sh", ["sh", wine_run, prefix, arch, exe, "-u", "APPUSER",
                         "-o", "tty.bin", "DB", "documents", "body", "id = 5"])
def read():
    try:
        return os.read(fd, 1024)
    except OSError:  # the program ended
        return b""
# The console draws the prompt with cursor controls between its letters,
# and its spaces as cursor moves.
while b"PasswordforAPPUSER:" not in re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]| ", b"", seen):
    chunk = read()
    if not chunk:
        sys.exit("no prompt: %r" % seen)
    seen += chunk
# Typed once Wine's console has taken the terminal over (no echo of its
# own), as a person would after the prompt.
while termios.tcgetattr(fd)[3] & termios.ECHO:
    time.sleep(0.05)
if typed == "close":
    os.close(fd)
    done = os.waitpid(pid, 0)[1]
else:
    os.write(fd, ast.literal_eval(typed))
    # Wine's console keeps the terminal open after the program ends: read
    # until the program is done and nothing more comes.
    done = None
    while True:
        if select.select([fd], [], [], 0.5)[0]:
            chunk = read()
            seen += chunk
            if chunk:
                continue
        if done is not None:
            break
        finished, raw = os.waitpid(pid, os.WNOHANG)
        if finished:
            done = raw
print(repr(seen))
sys.exit(os.waitstatus_to_exitcode(done))
EOF
  status=$?
}

# Asked for, not echoed, and used.
on_console "b'Typed-Pa55\r'"
[ $status -eq 0 ] && ! grep -q Typed-Pa55 tty.log || fail "password on a terminal: status $status, $(cat tty.log)"
[ "$(cat connect.txt)" = DB/APPUSER/Typed-Pa55 ] && cmp -s tty.bin value.bin ||
  fail "password on a terminal: connect string '$(cat connect.txt)'"

# The input ends at the prompt (ReadConsole then fails): exit 2, and no
# connect.
on_console close
[ $status -eq 2 ] || fail "input ended at the prompt: status $status, want 2: $(cat tty.log)"
[ -e connect.txt ] && fail "input ended at the prompt: connected with '$(cat connect.txt)'"
[ -e tty.bin ] && fail "input ended at the prompt: the value was fetched"

# A DLL missing: exit 2 and one line naming it and the Windows error.
check_missing() {  # DLL PRESENT_DLL
  rm -rf alone
  mkdir alone
  cp app/lobfetch.exe "app/$2" alone/
  run_exe alone/lobfetch.exe DB documents body "id = 5"
  [ $status -eq 2 ] || fail "$1 missing: status $status, want 2"
  [ "$(wc -l <err)" -eq 1 ] && grep -q "^lobfetch: cannot load $1.*: Windows error 126: " err ||
    fail "$1 missing: stderr '$(cat err)'"
  [ -s out ] && fail "$1 missing: wrote to stdout"
}
check_missing sqlwntm.dll lobFetch.dll
grep -q "put the database client's folder on PATH" err || fail "sqlwntm.dll missing: $(cat err)"
check_missing lobFetch.dll sqlwntm.dll

# A DLL that is no DLL at all, and one of the other bitness (its headers
# alone, which is all Windows and lobfetch.exe look at before refusing it):
# error 193, and a line naming the file tried and saying which it is.
bits=${arch#win}
other_bits=$((96 - bits))
other_machine=$([ "$bits" = 32 ] && echo 0x8664 || echo 0x14c)
make_text() { echo "not a DLL" >"$1"; }
make_other() {
  python3 - "$1" "$other_machine" <<'EOF'
import struct, sys
machine = int(sys.argv[2], 0)
wide = machine == 0x8664
optional = struct.pack("<H", 0x20b if wide else 0x10b) + bytes(0xF0 - 2 if wide else 0xE0 - 2)
coff = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, len(optional), 0x2022)  # a DLL
head = b"MZ" + bytes(0x3a) + struct.pack("<I", 0x40) + b"PE\0\0" + coff + optional
open(sys.argv[1], "wb").write(head + bytes(0x200 - len(head)))
EOF
}
alone_dir='Z:'$(pwd -P | tr / '\\')'\alone'
while IFS='|' read -r dll make want; do
  rm -rf alone
  mkdir alone
  cp app/lobfetch.exe app/lobFetch.dll app/sqlwntm.dll alone/
  $make "alone/$dll"
  run_exe alone/lobfetch.exe DB documents body "id = 5"
  [ $status -eq 2 ] && [ "$(tr -d '\r' <err)" = "lobfetch: cannot load $want" ] ||
    fail "$dll by $make: status $status, stderr '$(cat err)', want 'lobfetch: cannot load $want'"
done <<EOF
sqlwntm.dll|make_text|sqlwntm.dll: Windows error 193: $alone_dir\\sqlwntm.dll is not a DLL
sqlwntm.dll|make_other|sqlwntm.dll: Windows error 193: $alone_dir\\sqlwntm.dll is a $other_bits-bit DLL (a $bits-bit lobfetch.exe needs the $bits-bit client)
lobFetch.dll|make_text|lobFetch.dll from lobfetch.exe's folder: Windows error 193: $alone_dir\\lobFetch.dll is not a DLL
lobFetch.dll|make_other|lobFetch.dll from lobfetch.exe's folder: Windows error 193: $alone_dir\\lobFetch.dll is a $other_bits-bit DLL (a $bits-bit lobfetch.exe needs the $bits-bit lobFetch.dll)
EOF

# Installed (what the zip holds too): bin/lobfetch.exe beside lobFetch.dll,
# with the client found in a folder on PATH.
if "$cmake" --install "$build" --prefix "$scratch/prefix" >install.log 2>&1; then
  mkdir -p client
  cp "$standin" client/
  client_dir=Z:$(pwd -P)/client
  WINEPATH=${client_dir//\//\\} run_exe prefix/bin/lobfetch.exe -o installed.bin DB documents body "id = 5"
  [ $status -eq 0 ] && cmp -s installed.bin value.bin ||
    fail "installed lobfetch.exe, client on PATH: status $status, $(cat err)"
else
  fail "cmake --install: $(tail -n 3 install.log)"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "lobfetch.exe ($arch) under Wine: all passed"
