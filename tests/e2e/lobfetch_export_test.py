#!/usr/bin/env python3
"""lobfetch -d over the SQLite client, against SQLite's own bytes: whole and
by condition, keys that attack file names and SQL, a numeric key, a NULL
key, duplicate keys, a DIR that already holds an export, kills partway and
--resume, a write failure and --resume, Ctrl-C; then a failing row over the
scripted client.

usage: lobfetch_export_test.py LOBFETCH SCRATCH_DIR SCRIPTED_CLIENT_DIR"""
import hashlib
import os
import random
import resource
import signal
import sqlite3
import subprocess
import sys
import time

lobfetch, scratch, scripted_dir = sys.argv[1:4]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def run(*args, env=None, limit=None, wait=True):
    """lobfetch with ARGS, standard input no terminal; (status, stderr)."""
    def limits():
        if limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    full_env = dict(os.environ, **(env or {}))
    full_env.pop("LOBFETCH_PASSWORD", None)
    p = subprocess.Popen([lobfetch, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=full_env, preexec_fn=limits)
    if not wait:
        return p
    out, err = p.communicate(timeout=300)
    return p.returncode, err.decode("utf-8", "replace")


def unescape(field):
    out, i = "", 0
    while i < len(field):
        c = field[i]
        if c == "\\":
            i += 1
            c = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[field[i]]
        out += c
        i += 1
    return out


def manifest(folder):
    """The manifest's rows by key (bytes of the key as UTF-8 text)."""
    path = os.path.join(folder, "manifest.tsv")
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").split("\n")
    if lines[0] != "key\tfile\tbytes\tsha256" or lines[-1] != "":
        fail("%s: header %r, last line %r" % (path, lines[0], lines[-1]))
    rows = {}
    for line in lines[1:-1]:
        key, name, size, digest = line.split("\t")
        key = unescape(key)
        if key in rows:
            fail("%s lists %r twice" % (path, key))
        rows[key] = (name, int(size), digest)
    return rows


def temporary_files(folder):
    return [n for n in os.listdir(folder) if ".~" in n]


def check_export(folder, want, what):
    """Every key of WANT (key -> value bytes) in its own complete file."""
    rows = manifest(folder)
    if set(rows) != set(want):
        fail("%s: keys %r, want %r" % (what, sorted(rows), sorted(want)))
    names = set()
    for key, (name, size, digest) in rows.items():
        if "/" in name or "\\" in name or name in (".", "..") or name.lower() in names:
            fail("%s: key %r has the name %r" % (what, key, name))
        names.add(name.lower())
        path = os.path.join(folder, name)
        data = open(path, "rb").read() if os.path.isfile(path) else None
        value = want.get(key)
        if data != value or size != len(value or b"") or \
                digest != hashlib.sha256(data or b"").hexdigest():
            fail("%s: key %r: file %r differs (%s bytes, listed %d)"
                 % (what, key, name, None if data is None else len(data), size))
    if temporary_files(folder):
        fail("%s: temporary files left: %r" % (what, temporary_files(folder)))
    others = set(os.listdir(folder)) - {n for n, _, _ in rows.values()} - \
        {"manifest.tsv", "errors.tsv"}
    if others:
        fail("%s: files no row owns: %r" % (what, sorted(others)))


os.makedirs(scratch, exist_ok=True)
os.chdir(scratch)
for n in os.listdir("."):
    subprocess.run(["rm", "-rf", n])

rng = random.Random(7)
KEYS = ["../x", "a/b", "a\\b", "C:x", "CON", "nul.txt", ".", "..", "", " x ", "A", "a",
        "O'Brien", "x' or '1'='1", "k" * 254, "tab\tand\nnewline", "Gr\u00fc\u00dfe \u65e5\u672c"]
values = {}
for i, key in enumerate(KEYS):
    values[key] = bytes(rng.randrange(256) for _ in range(rng.choice([1, 100, 5000]))) + b"\0x"
values["A"] = None                                     # a NULL value
values["a"] = b""                                      # an empty one
values["C:x"] = bytes(rng.randrange(256) for _ in range(100000))  # four segments
db = sqlite3.connect("docs.db")
db.execute("create table docs (id integer primary key, name text, body blob)")
db.executemany("insert into docs (name, body) values (?, ?)", list(values.items()))
db.execute("create table nullkey (name text, body blob)")
db.executemany("insert into nullkey values (?, ?)", [("one", b"1"), (None, b"2"), ("three", b"3")])
db.execute("create table dups (name text, body blob)")
db.executemany("insert into dups values (?, ?)", [("x", b"1"), ("y", b"2"), ("x", b"3")])
db.execute("create table big (id integer primary key, body blob)")
db.executemany("insert into big (body) values (?)",
               [(os.urandom(rng.randrange(20000, 200000)),) for _ in range(150)])
db.commit()
as_bytes = {k: (v if v is not None else b"") for k, v in values.items()}
big = dict((str(i), v) for i, v in db.execute("select id, body from big"))

# Whole, every odd key its own file in DIR.
status, err = run("-d", "all", "-k", "name", "docs.db", "docs", "body")
if status != 0:
    fail("whole export: status %d: %s" % (status, err))
check_export("all", as_bytes, "whole export")
if "lobfetch: 17 exported, 0 skipped, 0 failed" not in err:
    fail("whole export: summary %r" % err)

# By condition, with a suffix, four at once.
status, err = run("-d", "some", "-k", "name", "-j", "4", "--suffix", ".bin", "docs.db", "docs",
                  "body", "length(body) > 1000")
want = {k: v for k, v in as_bytes.items() if len(v) > 1000}
if status != 0:
    fail("by condition: status %d: %s" % (status, err))
check_export("some", want, "by condition")
if not all(name.endswith(".bin") for name, _, _ in manifest("some").values()):
    fail("by condition: a name without the suffix")

# A numeric key: the files are named by it, the literal is the number.
status, err = run("-d", "byid", "-k", "id", "docs.db", "docs", "body", "id <= 3")
if status != 0 or set(manifest("byid")) != {"1", "2", "3"}:
    fail("numeric key: status %d, keys %r: %s" % (status, sorted(manifest("byid")), err))

# A NULL key fails its row only; errors.tsv says which.
status, err = run("-d", "nulls", "-k", "name", "docs.db", "nullkey", "body")
if status != 1 or set(manifest("nulls")) != {"one", "three"}:
    fail("NULL key: status %d: %s" % (status, err))
errors = open("nulls/errors.tsv", "rb").read().decode()
if errors != "key\tmessage\n\tthe key is NULL\n":
    fail("NULL key: errors.tsv %r" % errors)

# Duplicate keys: the run fails before any file is written.
status, err = run("-d", "dups", "-k", "name", "docs.db", "dups", "body")
if status != 2 or "duplicate key 'x'" not in err or os.path.exists("dups"):
    fail("duplicate keys: status %d, %r" % (status, err))

# A DIR that holds an export is refused without --resume, untouched.
before = {n: os.stat(os.path.join("all", n)).st_mtime_ns for n in os.listdir("all")}
status, err = run("-d", "all", "-k", "name", "docs.db", "docs", "body")
after = {n: os.stat(os.path.join("all", n)).st_mtime_ns for n in os.listdir("all")}
if status != 2 or "--resume" not in err or before != after:
    fail("existing manifest: status %d, %r" % (status, err))
status, err = run("-d", "all", "-k", "name", "--resume", "docs.db", "docs", "body")
if status != 0 or "0 exported, 17 skipped" not in err:
    fail("--resume of a whole export: status %d, %r" % (status, err))


def killed_then_resumed(folder, jobs, after_rows, sig=signal.SIGKILL):
    p = run("-d", folder, "-k", "id", "-j", str(jobs), "docs.db", "big", "body", wait=False)
    listed = os.path.join(folder, "manifest.tsv")
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None:
        if os.path.exists(listed) and open(listed, "rb").read().count(b"\n") > after_rows:
            break
        time.sleep(0.002)
    p.send_signal(sig)
    p.communicate()
    what = "%s after %d rows, -j %d" % (signal.Signals(sig).name, after_rows, jobs)
    # What the manifest lists is complete, whatever else was in flight.
    for key, (name, size, digest) in manifest(folder).items():
        data = open(os.path.join(folder, name), "rb").read()
        if data != big[key] or digest != hashlib.sha256(data).hexdigest():
            fail("%s: listed file %r is not complete" % (what, name))
    if len(manifest(folder)) >= len(big):
        fail("%s: the run was not stopped partway" % what)
    return p.returncode, what


for jobs, after_rows in ((1, 3), (1, 40), (4, 10), (4, 60)):
    folder = "kill-%d-%d" % (jobs, after_rows)
    _, what = killed_then_resumed(folder, jobs, after_rows)
    status, err = run("-d", folder, "-k", "id", "--resume", "-j", str(jobs), "docs.db", "big",
                      "body")
    if status != 0:
        fail("%s, then --resume: status %d: %s" % (what, status, err))
    check_export(folder, big, what + ", then --resume")

# Ctrl-C: 130, the summary, no temporary file, the manifest true.
status, what = killed_then_resumed("interrupted", 4, 10, signal.SIGINT)
if status != 130 or temporary_files("interrupted"):
    fail("%s: status %d, temporary files %r" % (what, status, temporary_files("interrupted")))

# A write failure (a file-size limit): exit 2, no partial file under a final
# name, no temporary file; --resume then completes.
status, err = run("-d", "limited", "-k", "id", "docs.db", "big", "body", limit=150000)
listed = manifest("limited")
finals = [n for n in os.listdir("limited") if n not in ("manifest.tsv", "errors.tsv")]
if status != 2 or "--resume" not in err or temporary_files("limited") or \
        sorted(finals) != sorted(name for name, _, _ in listed.values()):
    fail("write failure: status %d, files %r: %s" % (status, finals, err))
status, err = run("-d", "limited", "-k", "id", "--resume", "docs.db", "big", "body")
if status != 0:
    fail("write failure, then --resume: status %d: %s" % (status, err))
check_export("limited", big, "write failure, then --resume")

# Over the scripted client: a failing row fails alone (exit 1, errors.tsv),
# and a value shorter than its reported length comes out with zero bytes
# after it, not the bytes of the row before.
def row(tag, key, value):
    return tag + key + b"\0" + b"%d\0" % len(value) + value


with open("rows.bin", "wb") as f:
    f.write(row(b"k", b"first", b"X" * 5000) + row(b"s", b"short", b"abc") +
            row(b"f", b"broken", b"never") + row(b"k", b"last", b"\0end"))
scripted = {"LD_LIBRARY_PATH": scripted_dir, "SCRIPTED_ROWS_FILE": os.path.abspath("rows.bin")}
status, err = run("-d", "scripted", "-k", "name", "DB", "docs", "body", env=scripted)
if status != 1 or "lobfetch: row 'broken': SQL error 9008 - " not in err:
    fail("a failing row: status %d: %s" % (status, err))
check_export("scripted", {"first": b"X" * 5000, "short": b"abc" + b"\0" * 1000,
                          "last": b"\0end"}, "a failing row")
errors = open("scripted/errors.tsv", "rb").read().decode().split("\n")
if errors[0] != "key\tmessage" or len(errors) != 3 or \
        not errors[1].startswith("broken\tSQL error 9008 - "):
    fail("a failing row: errors.tsv %r" % errors)

if failures:
    print("%d failure(s)" % len(failures), file=sys.stderr)
    sys.exit(1)
print("lobfetch -d: all passed")
