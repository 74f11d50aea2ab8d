#!/usr/bin/env python3
"""lobfetch -d over the SQLite client, against SQLite's own bytes, one
scenario a run; over the scripted client where a row must fail.

usage: lobfetch_export_test.py --list
       lobfetch_export_test.py SCENARIO SCRATCH_DIR LOBFETCH SCRIPTED_CLIENT_DIR SQLITE3
(runner.py says how to add a scenario)"""
import fcntl
import hashlib
import os
import random
import re
import resource
import signal
import sqlite3
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from export_files import (OWN_FILES, check_export, errors, fan_out_folder, files_in,  # noqa: E402
                          manifest, manifest_fifos, manifest_rows, rows_file,
                          temporary_files)
from runner import fail, scenario  # noqa: E402


def run(*args, env=None, limit=None, wait=True, seconds=300, **options):
    """lobfetch with ARGS (runner.run's options), no password in the
    environment unless ENV gives one; (status, stderr), or without WAIT the
    process."""
    result = runner.run([lobfetch, *args], env=dict({"LOBFETCH_PASSWORD": None}, **(env or {})),
                        limit=limit, wait=wait, seconds=seconds, **options)
    return (result[0], result[2]) if wait else result


def lobfetch_lines(err):
    """The lines of standard error but the summary."""
    return [l for l in err.splitlines() if not l.startswith("lobfetch: ") or
            " exported, " not in l]


KEYS = ["../x", "a/b", "a\\b", "C:x", "CON", "nul.txt", ".", "..", "", " x ", "A", "a",
        "O'Brien", "x' or '1'='1", "k" * 254, "tab\tand\nnewline", "Gr\u00fc\u00dfe \u65e5\u672c"]


def docs():
    """docs.db's docs(id, name, body): a value for each of KEYS, by key."""
    rng = random.Random(7)
    values = {}
    for key in KEYS:
        values[key] = bytes(rng.randrange(256) for _ in range(rng.choice([1, 100, 5000]))) + b"\0x"
    values["A"] = None                                     # a NULL value
    values["a"] = b""                                      # an empty one
    values["C:x"] = bytes(rng.randrange(256) for _ in range(100000))  # four segments
    db = sqlite3.connect("docs.db")
    db.execute("create table docs (id integer primary key, name text, body blob)")
    db.executemany("insert into docs (name, body) values (?, ?)", list(values.items()))
    db.commit()
    return {k: (v if v is not None else b"") for k, v in values.items()}


def table(name, rows):
    """A table NAME(name, body) in docs.db with ROWS."""
    db = sqlite3.connect("docs.db")
    db.execute("create table %s (name text, body blob)" % name)
    db.executemany("insert into %s values (?, ?)" % name, rows)
    db.commit()


def big():
    """docs.db's big(id, body): 150 random values of 20000 to 200000 bytes, by key."""
    rng = random.Random(11)
    db = sqlite3.connect("docs.db")
    db.execute("create table big (id integer primary key, body blob)")
    db.executemany("insert into big (body) values (?)",
                   [(os.urandom(rng.randrange(20000, 200000)),) for _ in range(150)])
    db.commit()
    return dict((str(i), v) for i, v in db.execute("select id, body from big"))


@scenario()
def whole_export_of_hostile_keys():
    """Every key that attacks file names or SQL gets its own file in DIR."""
    want = docs()
    status, err = run("-d", "all", "-k", "name", "docs.db", "docs", "body")
    if status != 0:
        fail("status %d: %s" % (status, err))
    check_export("all", want, "whole export", fail)
    if "lobfetch: 17 exported, 0 skipped, 0 failed" not in err:
        fail("summary %r" % err)


@scenario()
def by_condition_with_suffix_four_at_once():
    want = {k: v for k, v in docs().items() if len(v) > 1000}
    status, err = run("-d", "some", "-k", "name", "-j", "4", "--suffix", ".bin", "docs.db",
                      "docs", "body", "length(body) > 1000")
    if status != 0:
        fail("status %d: %s" % (status, err))
    check_export("some", want, "by condition", fail)
    if not all(name.endswith(".bin") for name, _, _ in manifest("some", fail).values()):
        fail("a name without the suffix")


@scenario()
def numeric_key():
    """The files are named by the number, the literal is the number."""
    docs()
    status, err = run("-d", "byid", "-k", "id", "docs.db", "docs", "body", "id <= 3")
    if status != 0 or set(manifest("byid", fail)) != {"1", "2", "3"}:
        fail("status %d, keys %r: %s" % (status, sorted(manifest("byid", fail)), err))


@scenario()
def null_key_fails_its_row_alone():
    """A NULL key (\\N in errors.tsv) is no empty one nor the key \\N."""
    table("nullkey", [("one", b"1"), (None, b"2"), ("three", b"3"), ("", b"4"), ("\\N", b"5")])
    status, err = run("-d", "nulls", "-k", "name", "docs.db", "nullkey", "body")
    if status != 1 or set(manifest("nulls", fail)) != {"one", "three", "", "\\N"}:
        fail("status %d: %s" % (status, err))
    if errors("nulls") != [(None, "the key is NULL")]:
        fail("errors.tsv %r" % errors("nulls"))


@scenario()
def duplicate_keys_refused_before_any_file():
    table("dups", [("x", b"1"), ("y", b"2"), ("x", b"3")])
    status, err = run("-d", "dups", "-k", "name", "docs.db", "dups", "body")
    if status != 2 or "duplicate key 'x'" not in err or os.path.exists("dups"):
        fail("status %d, %r" % (status, err))


@scenario()
def existing_export_needs_resume():
    """A DIR that holds an export is refused without --resume, untouched."""
    docs()
    run("-d", "all", "-k", "name", "docs.db", "docs", "body")
    before = {n: os.stat(os.path.join("all", n)).st_mtime_ns for n in os.listdir("all")}
    status, err = run("-d", "all", "-k", "name", "docs.db", "docs", "body")
    after = {n: os.stat(os.path.join("all", n)).st_mtime_ns for n in os.listdir("all")}
    if status != 2 or "--resume" not in err or before != after:
        fail("status %d, %r" % (status, err))
    status, err = run("-d", "all", "-k", "name", "--resume", "docs.db", "docs", "body")
    if status != 0 or "0 exported, 17 skipped" not in err:
        fail("--resume of a whole export: status %d, %r" % (status, err))


def files_done(folder):
    """The values' files that have their names in FOLDER."""
    try:
        return len([n for n in os.listdir(folder) if n not in OWN_FILES])
    except FileNotFoundError:
        return 0


def stopped_partway(folder, values, jobs, after_rows, sig, *options):
    """Starts an export of big, sends SIG once more than AFTER_ROWS files have
    their names; checks that what the manifest lists is complete.
    (status, stderr, what)."""
    p = run("-d", folder, "-k", "id", "-j", str(jobs), *options, "docs.db", "big", "body",
            wait=False)
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None and files_done(folder) <= after_rows:
        time.sleep(0.002)
    p.send_signal(sig)
    _, err = p.communicate()
    what = "%s after %d rows, -j %d" % (signal.Signals(sig).name, after_rows, jobs)
    rows = manifest(folder, fail)
    for key, (name, size, digest) in rows.items():
        data = open(os.path.join(folder, name), "rb").read()
        if data != values[key] or digest != hashlib.sha256(data).hexdigest():
            fail("%s: listed file %r is not complete" % (what, name))
    if files_done(folder) >= len(values):
        fail("%s: the run was not stopped partway" % what)
    return p.returncode, err.decode("utf-8", "replace"), what


@scenario()
def killed_then_resumed():
    """kill -9 partway, within a range of keys (150 rows, 64 a range), then
    --resume: every row's own bytes, listed once."""
    values = big()
    for jobs, after_rows in ((1, 3), (1, 40), (4, 10), (4, 60)):
        folder = "kill-%d-%d" % (jobs, after_rows)
        _, _, what = stopped_partway(folder, values, jobs, after_rows, signal.SIGKILL)
        status, err = run("-d", folder, "-k", "id", "--resume", "-j", str(jobs), "docs.db", "big",
                          "body")
        if status != 0:
            fail("%s, then --resume: status %d: %s" % (what, status, err))
        check_export(folder, values, what + ", then --resume", fail)


@scenario()
def ctrl_c_stops_cleanly():
    """130, the summary, no temporary file, the manifest true."""
    status, _, what = stopped_partway("interrupted", big(), 4, 10, signal.SIGINT)
    if status != 130 or temporary_files("interrupted"):
        fail("%s: status %d, temporary files %r" % (what, status, temporary_files("interrupted")))


@scenario()
def write_failure_then_resume():
    """A file-size limit: exit 2, no partial file under a final name, no
    temporary file; --resume then completes."""
    values = big()
    status, err = run("-d", "limited", "-k", "id", "docs.db", "big", "body",
                      limit=(resource.RLIMIT_FSIZE, 150000))
    listed = manifest("limited", fail)
    finals = [n for n in os.listdir("limited") if n not in OWN_FILES]
    if status != 2 or "--resume" not in err or temporary_files("limited") or \
            sorted(finals) != sorted(name for name, _, _ in listed.values()):
        fail("status %d, files %r: %s" % (status, finals, err))
    status, err = run("-d", "limited", "-k", "id", "--resume", "docs.db", "big", "body")
    if status != 0:
        fail("then --resume: status %d: %s" % (status, err))
    check_export("limited", values, "write failure, then --resume", fail)


# A memory limit keeps a sanitizer's runtime from starting.
@scenario("needs-plain-build")
def no_memory_for_a_value():
    """A worker that cannot get memory for one large value: its row fails
    alone (exit 1) or the run stops (exit 2), with one line for it, no
    abort, the manifest true and no temporary file."""
    size = 200 * 1000 * 1000
    small = {"small-%d" % i: os.urandom(1000) for i in range(5)}
    table("sizes", list(small.items()))
    db = sqlite3.connect("docs.db")
    db.execute("insert into sizes values ('huge', zeroblob(%d))" % size)
    db.commit()
    db.close()
    # Room for the program (some 60 MB), not for the value.
    status, err = run("-d", "oom", "-k", "name", "-j", "2", "docs.db", "sizes", "body",
                      limit=(resource.RLIMIT_AS, 1024 ** 2 * 160))
    lines = lobfetch_lines(err)
    if status not in (1, 2) or len(lines) != 1 or not lines[0].startswith("lobfetch: ") or \
            "terminate" in err:
        fail("status %d, stderr %r" % (status, err))
    if status == 1 and [key for key, _ in errors("oom")] != ["huge"]:
        fail("errors.tsv %r" % errors("oom"))
    check_export("oom", {k: v for k, v in small.items() if k in manifest("oom", fail)},
                 "no memory", fail)


@scenario()
def failing_and_short_rows_over_the_scripted_client():
    """A failing row fails alone (exit 1, errors.tsv), and so does a value
    shorter than its reported length: no short or padded file."""
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", b"first", b"X" * 5000), (b"s", b"short", b"abc"),
                           (b"f", b"broken", b"never"), (b"k", b"last", b"\0end")]))
    scripted = {"LD_LIBRARY_PATH": scripted_dir,
                "SCRIPTED_ROWS_FILE": os.path.abspath("rows.bin")}
    status, err = run("-d", "scripted", "-k", "name", "DB", "docs", "body", env=scripted)
    if status != 1 or "lobfetch: row 'broken': SQL error 9008 - " not in err:
        fail("status %d: %s" % (status, err))
    check_export("scripted", {"first": b"X" * 5000, "last": b"\0end"}, "a failing row", fail)
    # In the listing's order, the keys'.
    if errors("scripted") != [("broken", "SQL error 9008 - row failed: its key is marked to fail "
                                         "(fetch)"),
                              ("short", "the client delivered 3 bytes of a value it gave as 1003")]:
        fail("errors.tsv %r" % errors("scripted"))


@scenario()
def a_closed_standard_error_loses_no_file():
    """With no reader on standard error (a `| head` gone) an export goes on
    to its end: errors.tsv, the manifest and its status, as whoever runs it."""
    rows = os.path.abspath("rows.bin")
    write(rows, rows_file([(b"k", b"first", b"one"), (b"f", b"broken", b"never"),
                           (b"k", b"last", b"two")]))
    os.chmod(rows, 0o644)
    scripted = {"LD_LIBRARY_PATH": scripted_dir, "SCRIPTED_ROWS_FILE": rows}
    for user in runner.users():
        folder = os.path.join(runner.folder_for(user, "sp-%s" % (user or "self")), "sp")
        pipe = runner.closed_pipe()
        try:
            status, _ = run("-d", folder, "-k", "name", "DB", "docs", "body", env=scripted,
                            user=user, stderr=pipe)
        finally:
            os.close(pipe)
        failed = errors_of(folder)
        if status != 1 or [k for k, _ in failed or []] != ["broken"]:
            fail("as %s: status %s, errors.tsv %r" % (user or "this user", status, failed))
        check_export(folder, {"first": b"one", "last": b"two"}, "stderr closed", fail)


@scenario()
def names_a_person_can_read():
    """Case kept, a leading '-' escaped, names equal with case ignored each
    with their key's hash; an untyped column's integers are keys too."""
    table("names", [("INV-2024-0001", b"1"), ("A", b"upper"), ("a", b"lower"), ("-rf", b"x")])
    status, err = run("-d", "out", "-k", "name", "docs.db", "names", "body")
    rows = manifest("out", fail)
    hashed = lambda key: "%s~%s" % (key, hashlib.sha256(key.encode()).hexdigest()[:16])
    want = {"INV-2024-0001": "INV-2024-0001", "A": hashed("A"), "a": hashed("a"), "-rf": "%2Drf"}
    if status != 0 or {k: v[0] for k, v in rows.items()} != want:
        fail("status %d, names %r: %s" % (status, rows, err))
    check_export("out", {"INV-2024-0001": b"1", "A": b"upper", "a": b"lower", "-rf": b"x"},
                 "readable names", fail)
    db = sqlite3.connect("docs.db")
    db.execute("create table untyped (k, body blob)")
    db.executemany("insert into untyped values (?, ?)", [(1, b"one"), (22, b"two")])
    db.commit()
    status, err = run("-d", "untyped", "-k", "k", "docs.db", "untyped", "body")
    if status != 0 or set(manifest("untyped", fail)) != {"1", "22"}:
        fail("untyped integer keys: status %d: %s" % (status, err))


@scenario()
def names_from_another_column():
    """--name: the row's own file name, hostile ones escaped, colliding ones
    with their key's hash before the extension, a NULL name the key's."""
    db = sqlite3.connect("docs.db")
    db.execute("create table files (id integer primary key, filename text, body blob)")
    rows = [(1, "contract.pdf", b"c1"), (2, "contract.pdf", b"c2"), (3, "Contract.PDF", b"c3"),
            (4, "../../etc/passwd", b"p"), (5, "-rf", b"r"), (6, None, b"null"),
            (7, "notes.txt", b"n")]
    db.executemany("insert into files values (?, ?, ?)", rows)
    db.commit()
    status, err = run("-d", "out", "-k", "id", "--name", "filename", "docs.db", "files", "body")
    listed = {k: v[0] for k, v in manifest("out", fail).items()}
    h = lambda key: "~" + hashlib.sha256(key.encode()).hexdigest()[:16]
    want = {"1": "contract%s.pdf" % h("1"), "2": "contract%s.pdf" % h("2"),
            "3": "Contract%s.PDF" % h("3"), "5": "%2Drf", "6": "6", "7": "notes.txt"}
    if status != 0 or any(listed.get(k) != v for k, v in want.items()) or \
            "/" in listed.get("4", "/"):
        fail("status %d, names %r: %s" % (status, listed, err))
    check_export("out", {str(i): body for i, _, body in rows}, "--name", fail)


@scenario()
def a_column_that_is_no_long_column_is_refused_before_any_folder():
    docs()
    for column in ("bodyy", "name"):
        status, err = run("-d", "out-" + column, "-k", "id", "docs.db", "docs", column)
        lines = err.splitlines()
        if status != 2 or len(lines) != 1 or not lines[0].startswith("lobfetch: ") or \
                os.path.exists("out-" + column):
            fail("%s: status %d, %r" % (column, status, err))


@scenario()
def check_over_the_stand_ins():
    """--check: every row the same through the library and the client's
    stream (SQLite, and the scripted client), and over a client whose sqllsk
    counts from 0 the first byte where they part."""
    docs()
    status, err = run("--check", "-k", "name", "-j", "2", "docs.db", "docs", "body")
    if status != 0 or "checked 17 rows: 17 the same, 0 differ, 0 failed" not in err:
        fail("-k: status %d: %s" % (status, err))
    for condition, want in (("name = 'C:x'", 0), ("id > 3", 2), ("id < 0", 2)):
        status, err = run("--check", "docs.db", "docs", "body", condition)
        if status != want:
            fail("one row, %r: status %d, want %d: %s" % (condition, status, want, err))
    value = bytes((i * 7 + 3) % 251 for i in range(70000))
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", b"long", value), (b"k", b"small", b"hello")]))
    for origin, want in (("1", 0), ("0", 1)):
        status, err = run("--check", "-k", "name", "DB", "docs", "body",
                          env={"LD_LIBRARY_PATH": scripted_dir, "SCRIPTED_SEEK_ORIGIN": origin,
                               "SCRIPTED_ROWS_FILE": os.path.abspath("rows.bin")})
        if status != want:
            fail("origin %s: status %d: %s" % (origin, status, err))
    if "lobfetch: row 'long' differs: at byte 32767 of 70000 (the second segment) the " \
       "library's bytes are the client's from byte 32768: this client's sqllsk seems to " \
       "count positions from 0" not in err or "1 the same, 1 differ" not in err:
        fail("origin 0: %r" % err)


@scenario()
def verify_finds_what_changed_and_resume_verify_mends_it():
    values = docs()
    run("-d", "out", "-k", "name", "docs.db", "docs", "body")
    status, err = run("--verify", "-j", "3", "out")
    if status != 0:
        fail("a whole export: status %d: %s" % (status, err))
    rows = manifest("out", fail)
    changed, missing = rows["C:x"][0], rows["O'Brien"][0]
    with open(os.path.join("out", changed), "r+b") as f:
        f.seek(50000)
        byte = f.read(1)
        f.seek(50000)
        f.write(bytes([byte[0] ^ 1]))
    os.remove(os.path.join("out", missing))
    open(os.path.join("out", "stray.bin"), "wb").write(b"?")
    status, err = run("--verify", "out")
    for line in ("lobfetch: changed: %s (key 'C:x'): not the SHA-256 listed" % changed,
                 "lobfetch: missing: %s (key 'O\\'Brien')" % missing,
                 "lobfetch: not in the manifest: stray.bin"):
        if line not in err.splitlines():
            fail("--verify does not say %r: %s" % (line, err))
    if status != 1:
        fail("--verify: status %d" % status)
    # A resume that compares sizes alone keeps the changed file; with
    # --verify it fetches it again, and the one gone.
    status, err = run("-d", "out", "-k", "name", "--resume", "--verify", "docs.db", "docs", "body")
    if status != 0 or "2 exported, 15 skipped" not in err:
        fail("--resume --verify: status %d: %s" % (status, err))
    os.remove(os.path.join("out", "stray.bin"))
    check_export("out", values, "--resume --verify", fail)
    status, err = run("--verify", "out")
    if status != 0:
        fail("--verify after the mend: status %d: %s" % (status, err))
    # What a user without lobfetch runs; names such as '-' or '--help' are
    # escaped, so no file is read as an option or standard input.
    table("dashes", [("-", b"dash"), ("--help", b"help"), ("- x", b"blank")])
    run("-d", "dashes", "-k", "name", "docs.db", "dashes", "body")
    recipe = "tail -n +2 manifest.tsv | awk -F'\\t' '{ print $4 \"  \" $2 }' | sha256sum -c"
    p = subprocess.run(["sh", "-c", recipe], cwd="dashes", capture_output=True, text=True)
    if p.returncode != 0 or p.stdout.count(": OK") != 3:
        fail("sha256sum -c: %d %r %r" % (p.returncode, p.stdout, p.stderr))
    status, err = run("--verify", "nowhere")
    if status != 2:
        fail("--verify of no export: status %d: %s" % (status, err))


@scenario()
def fan_out_killed_then_resumed():
    values = big()
    _, _, what = stopped_partway("fan", values, 2, 20, signal.SIGKILL, "--fan-out")
    status, err = run("-d", "fan", "-k", "id", "--fan-out", "--resume", "docs.db", "big", "body")
    if status != 0:
        fail("%s, then --resume: status %d: %s" % (what, status, err))
    rows = manifest("fan", fail)
    if set(rows) != set(values):
        fail("keys %r" % sorted(rows))
    for key, (path, size, digest) in rows.items():
        data = open(os.path.join("fan", path), "rb").read()
        if path != hashlib.sha256(key.encode()).hexdigest()[:2] + "/" + key or \
                data != values[key] or digest != hashlib.sha256(data).hexdigest():
            fail("key %r: %r is not its file" % (key, path))
    found = {os.path.relpath(os.path.join(d, n), "fan").replace(os.sep, "/")
             for d, _, names in os.walk("fan") for n in names}
    if found - {p for p, _, _ in rows.values()} - OWN_FILES or \
            not {"manifest.tsv", "errors.tsv"} <= found:
        fail("files no row owns: %r" % sorted(found - {p for p, _, _ in rows.values()}))


@scenario()
def sigterm_and_sighup_stop_cleanly_then_resume():
    """128 + the signal, the summary and errors.tsv written, the manifest
    true, no temporary file; --resume then completes."""
    values = big()
    for sig in (signal.SIGTERM, signal.SIGHUP):
        folder = signal.Signals(sig).name
        status, err, what = stopped_partway(folder, values, 1, 10, sig)
        if status != 128 + sig or "exported" not in err or \
                not os.path.exists(os.path.join(folder, "errors.tsv")) or temporary_files(folder):
            fail("%s: status %d: %s" % (what, status, err))
        status, err = run("-d", folder, "-k", "id", "--resume", "docs.db", "big", "body")
        if status != 0:
            fail("%s, then --resume: status %d: %s" % (what, status, err))
        check_export(folder, values, what + ", then --resume", fail)


# A measure of the peak, like a memory limit, needs a plain build.
@scenario("needs-plain-build")
def a_400_mb_value_within_the_memory_bound():
    """Flat in the value's size: lobfetch's peak is no more than the client's
    own copy (what the sqlite3 shell peaks at for the same row) and 64 MiB."""
    size = 400 * 1000 * 1000
    db = sqlite3.connect("docs.db")
    db.execute("create table huge (id integer primary key, body blob)")
    db.execute("insert into huge values (1, randomblob(%d))" % size)
    db.commit()
    want = hashlib.sha256(db.execute("select body from huge").fetchone()[0]).hexdigest()
    db.close()
    def peak(command):
        code = ("import resource, subprocess, sys\n"
                "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL,"
                " stderr=subprocess.DEVNULL)\n"
                "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)")
        return int(subprocess.run([sys.executable, "-c", code, *command], check=True,
                                  capture_output=True, text=True).stdout)
    client = peak([sqlite3_shell, "docs.db", "select writefile('/dev/null', body) from huge"])
    mine = peak([lobfetch, "-q", "-d", "huge", "-k", "id", "docs.db", "huge", "body"])
    rows = manifest("huge", fail)
    path = os.path.join("huge", "1")
    if rows.get("1") != ("1", size, want) or os.path.getsize(path) != size:
        fail("the value: %r" % rows)
    with open(path, "rb") as f:
        digest = hashlib.sha256()
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    if digest.hexdigest() != want:
        fail("the file is not the value")
    if mine > client + (64 << 20):
        fail("peak %.0f MiB, the client's copy %.0f MiB" % (mine / 2 ** 20, client / 2 ** 20))
    print("400 MB value: lobfetch peak %.0f MiB, sqlite3's %.0f MiB"
          % (mine / 2 ** 20, client / 2 ** 20))


def database(*statements, path="docs.db"):
    """Runs each of STATEMENTS on the database at PATH, made when missing."""
    db = sqlite3.connect(path)
    for statement in statements:
        db.execute(statement)
    db.commit()
    db.close()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(folder):
    """What FOLDER holds, links not followed: each entry's path with a
    file's bytes, a link's target or its kind, to tell it untouched."""
    found = {}
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(parent, name)
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[path] = ("folder",)
            elif os.path.isfile(path):
                found[path] = ("file", read(path))
            else:
                found[path] = ("other",)
    return found


def errors_of(folder):
    """errors.tsv's lines (export_files.errors), or None without the file."""
    return errors(folder) if os.path.isfile(os.path.join(folder, "errors.tsv")) else None


def listed(folder):
    """The manifest's rows by key (export_files.manifest), or {} without it."""
    return manifest(folder, fail) if os.path.isfile(os.path.join(folder, "manifest.tsv")) else {}


# Keys of other bytes that the key column's comparison takes as equal: its
# declaration and two such keys.
EQUAL_KEYS = {"nocase": ("k text collate nocase", "'a'", "'A'"),
              "rtrim": ("k text collate rtrim", "'x'", "'x '"),
              "untyped": ("k", "1", "1.0")}
EQUAL_TEXT = "keys that the database takes as equal to others:"

# Tables where one row's key text could select another row: (the table t,
# CONDITION or None, the exit status, each file's bytes by key, the keys
# that fail). A value comes from the row that gave its key, or the row fails.
OWN_ROWS = {
    "keys_unique_within_the_condition": (
        ["create table t (tenant int, k int, v blob)",
         "insert into t values (7, 1, 'seven-one'), (9, 1, 'nine-one'), (7, 2, 'seven-two')"],
        "tenant = 7", 0, {"1": b"seven-one", "2": b"seven-two"}, []),
    "a_text_key_beside_an_integer": (
        ["create table t (id integer primary key, k, v blob)",
         "insert into t (k, v) values ('1', 'TEXT one'), (1, 'INTEGER one')"],
        "id = 1", 1, {}, ["1"]),
    "a_blob_key_beside_a_text": (
        ["create table t (id integer primary key, k, v blob)",
         "insert into t (k, v) values (x'61', 'BLOB a'), ('a', 'TEXT a')"],
        "id = 1", 1, {}, ["a"]),
    "a_key_with_a_zero_byte": (
        ["create table t (id integer primary key, k, v blob)",
         "insert into t (k, v) values (cast(x'610062' as text), 'zero a'), ('a', 'plain a')"],
        "id = 1", 1, {}, ["a\x00b"]),
    "text_one_beside_real_one": (
        ["create table t (k, v blob)", "insert into t values ('1', 'TEXT one'), (1.0, 'REAL 1.0')"],
        None, 1, {}, ["1", "1.0"]),
    "equal_under_nocase": (
        ["create table t (k text collate nocase, v blob)",
         "insert into t values ('a', 'lower a'), ('A', 'upper A'), ('b', 'b')"],
        None, 0, {"a": b"lower a", "A": b"upper A", "b": b"b"}, []),
    "equal_under_rtrim": (
        ["create table t (k text collate rtrim, v blob)",
         "insert into t values ('x', 'x'), ('x ', 'x and a blank')"],
        None, 0, {"x": b"x", "x ": b"x and a blank"}, []),
    "one_and_one_point_zero": (
        ["create table t (k, v blob)", "insert into t values (1, 'one'), (1.0, 'one point zero')"],
        None, 0, {"1": b"one", "1.0": b"one point zero"}, []),
}


@scenario()
def each_value_comes_from_the_row_of_its_key():
    """Each file holds the value of the row whose key the listing gave, within
    CONDITION; a key the database holds equal to another's is exported from
    its own row; a row that cannot be told apart fails alone."""
    for case, (statements, condition, want_status, want_files, want_failed) in OWN_ROWS.items():
        database(*statements, path=case + ".db")
        status, err = run("-d", case, "-k", "k", case + ".db", "t", "v",
                          *([condition] if condition else []))
        got = {key: read(os.path.join(case, name)) for key, (name, _, _) in listed(case).items()}
        failed = sorted(key for key, _ in errors_of(case) or [])
        if status != want_status or got != want_files or failed != sorted(want_failed):
            fail("%s: status %d, files %r, failed %r: %s" % (case, status, got, failed, err))
        if case.startswith("equal_") and err.count("keys that the database holds equal") != 1:
            fail("%s: the equal keys are not told once: %s" % (case, err))


@scenario()
def keys_that_cannot_name_one_row_are_refused():
    """Byte-equal keys and a BLOB key column stop -d before any folder; --check,
    which selects each row by its key alone, also refuses keys the database
    holds equal, and a CONDITION that selects no row."""
    database("create table dup (k text, v blob)", "create table empty (k text, v blob)",
             "create table blobs (k blob, v blob)",
             "insert into dup values ('a', x'01'), ('a', x'02'), ('b', x'03'), ('b', x'04')",
             "insert into blobs values (x'61', x'01')")
    for what, args, text in (("byte-equal keys", ["dup", "v"],
                              "duplicate keys 'a' and 'b': k would select more than one row"),
                             ("a BLOB key column", ["blobs", "v"], "the key column k is a long")):
        status, err = run("-d", "out", "-k", "k", "docs.db", *args)
        if status != 2 or text not in err or os.path.exists("out"):
            fail("-d, %s: status %d: %s" % (what, status, err))
    for what, (column, first, second) in EQUAL_KEYS.items():
        db = what + ".db"
        database("create table t (%s, v blob)" % column,
                 "insert into t values (%s, x'01'), (%s, x'02')" % (first, second), path=db)
        status, err = run("--check", "-k", "k", db, "t", "v")
        if status != 2 or EQUAL_TEXT not in err:
            fail("--check, %s: status %d: %s" % (what, status, err))
    for what, args, text in (("byte-equal keys", ["dup", "v"], "duplicate keys 'a' and 'b'"),
                             ("a CONDITION of no row", ["dup", "v", "k = 'c'"], "no row to check"),
                             ("an empty table", ["empty", "v"], "no row to check")):
        status, err = run("--check", "-k", "k", "docs.db", *args)
        if status != 2 or text not in err:
            fail("--check, %s: status %d: %s" % (what, status, err))


# Tables for --count: (the table t, its -k, --count's options, CONDITION or
# None, the lines it must say, its exit status). Where no key stands twice,
# -d of the same table must then export the rows it says can be.
COUNTS = {
    "a_clean_table": (
        ["create table t (id integer primary key, v blob)",
         "insert into t (v) values ('1'), ('2'), ('3')"], "id", [], None,
        ["3 rows", "0 rows have a NULL key", "0 duplicate keys",
         "0 keys that the database holds equal to others", "3 rows, 3 can be exported, 0 cannot"],
        0),
    "null_keys": (
        ["create table t (k text, v blob)",
         "insert into t values ('a', '1'), (null, '2'), (null, '3'), ('b', '4')"], "k", [], None,
        ["4 rows", "2 rows have a NULL key, which names no file: select k from t where k is null",
         "4 rows, 2 can be exported, 2 cannot"], 1),
    "null_keys_outside_the_condition": (
        ["create table t (k text, v blob)",
         "insert into t values ('a', '1'), (null, '2'), ('b', '4')"], "k", [], "k > ''",
        ["2 rows", "0 rows have a NULL key", "2 rows, 2 can be exported, 0 cannot"], 0),
    "a_key_with_a_zero_byte": (
        ["create table t (k, v blob)",
         "insert into t values (cast(x'610062' as text), '1'), ('c', '2')"], "k", [], None,
        ["1 row has a key that selects no row: longer than 254 bytes, or holding a zero byte",
         "2 rows, 1 can be exported, 1 cannot"], 1),
    "duplicate_keys": (
        ["create table t (k text, v blob)",
         "insert into t values ('a', '1'), ('a', '2'), ('b', '3'), ('b', '4'), ('b', '5'),"
         " ('c', '6'), (null, '7')"], "k", [], None,
        ["2 duplicate keys, in 5 rows: 'a' and 'b': -d refuses them, as k would select more "
         "than one row: select k, count(*) from t group by k having count(*) > 1",
         "1 row has a NULL key", "0 keys that the database holds equal to others",
         "7 rows, none can be exported while keys stand twice"], 1),
    "equal_under_nocase": (
        ["create table t (k text collate nocase, n text, v blob)",
         "insert into t values ('a', 'a', '1'), ('A', 'A', '2'), ('b', 'b', '3')"], "k",
        ["--name", "n"], None,
        ["1 key that the database holds equal to others: ",
         ": each is exported from its own row: select k, count(*) from t group by k having "
         "count(*) > 1", "2 files would end in the key's hash", "3 rows, 3 can be exported"], 0),
    "names_hashed": (
        ["create table t (id integer primary key, n text, v blob)",
         "insert into t (n, v) values ('x.pdf', '1'), ('X.PDF', '2'), ('y.pdf', '3'), "
         "('%s.pdf', '4'), (null, '5')" % ("n" * 250)], "id", ["--name", "n"], None,
        ["5 rows", "3 files would end in the key's hash, the names equal where case is "
         "ignored, or too long: 'x~", "0 duplicate keys", "5 rows, 5 can be exported"], 0),
}


def count_lines(err):
    return [l[len("lobfetch: "):] for l in err.splitlines() if l.startswith("lobfetch: ")]


@scenario()
def count_tells_what_an_export_would_take():
    """--count says each figure without a folder, each key that cannot name a
    row counted, and the statement it gives finds them; -d then exports the
    rows it said could be, with the files it said would be hashed."""
    for case, (statements, key, options, condition, want, want_status) in COUNTS.items():
        db = case + ".db"
        database(*statements, path=db)
        before = sorted(os.listdir("."))
        where = [condition] if condition else []
        status, err = run("--count", "-k", key, *options, db, "t", "v", *where)
        lines = count_lines(err)
        if status != want_status or sorted(os.listdir(".")) != before:
            fail("%s: status %d, or it made a file: %s" % (case, status, err))
        for text in want:
            if not any(text in line for line in lines):
                fail("%s: no line with %r: %s" % (case, text, err))
        # The statements it shows find what it counted.
        for line in lines:
            found = re.search(r": (select .*)$", line)
            if not found:
                continue
            rows = sqlite3.connect(db).execute(found.group(1)).fetchall()
            figure = int(line.split(" ")[0])
            if len(rows) != figure:
                fail("%s: %r finds %d, not %d" % (case, found.group(1), len(rows), figure))
        if case == "duplicate_keys":
            continue
        exportable = int(re.search(r"(\d+) can be exported", err).group(1))
        told = re.search(r"(\d+) files? would end", err)
        if bool(told) != ("--name" in options):
            fail("%s: the hashed files told without --name, or not with it: %s" % (case, err))
        hashed = int(told.group(1)) if told else 0
        status, err = run("-d", case, "-k", key, *options, db, "t", "v", *where)
        files = [name for name, _, _ in listed(case).values()]
        if len(files) != exportable or sum("~" in f for f in files) != hashed or \
                status != (1 if exportable < len(rows_of(db, where)) else 0):
            fail("%s: -d exported %r, status %d: %s" % (case, files, status, err))


def rows_of(db, where):
    return sqlite3.connect(db).execute(
        "select * from t" + (" where " + where[0] if where else "")).fetchall()


@scenario()
def null_keys_told_together_before_any_folder():
    """NULL keys are one line, before DIR is taken, with the statement that
    finds them; each still fails in errors.tsv, and a run whose only failures
    they are says so. Keys that stand twice are named with theirs."""
    database("create table t (k text, v blob)",
             "insert into t values ('a', '1'), (null, '2'), (null, '3'), ('b', '4')",
             "create table d (k text, v blob)",
             "insert into d values ('a', '1'), (null, '2'), ('a', '3')")
    told = "lobfetch: 2 rows have a NULL key, which names no file: select k from t where k is null"
    for attempt in ("first run", "--resume"):
        status, err = run("-d", "out", "-k", "k", *(["--resume"] if attempt == "--resume" else []),
                          "docs.db", "t", "v")
        lines = err.splitlines()
        if status != 1 or lines.count(told) != 1 or "the key is NULL" in err or \
                not re.search(r"exported, \d+ skipped, 2 failed \(NULL keys only\), ", lines[-1]):
            fail("%s: status %d: %s" % (attempt, status, err))
        if errors("out") != [(None, "the key is NULL")] * 2:
            fail("%s: errors.tsv %r" % (attempt, errors("out")))
    status, err = run("-d", "dups", "-k", "k", "docs.db", "d", "v")
    if status != 2 or os.path.exists("dups") or \
            "1 row has a NULL key, which names no file: select k from d where k is null" not in err \
            or "duplicate key 'a': k would select more than one row; every key must be unique; " \
               "select k, count(*) from d group by k having count(*) > 1 finds them" not in err:
        fail("NULL and duplicate keys: status %d: %s" % (status, err))
    # Another failure beside them: the summary does not say NULL keys only.
    database("create table z (id integer primary key, k, v blob)",
             "insert into z (k, v) values (null, '1'), (cast(x'610062' as text), '2'), ('c', '3')")
    status, err = run("-d", "mixed", "-k", "k", "docs.db", "z", "v")
    if status != 1 or "NULL keys only" in err or "2 failed, " not in err:
        fail("NULL and another failure: status %d: %s" % (status, err))


@scenario()
def ranges_that_end_between_equal_keys():
    """Keys the database holds equal on both sides of a range's bound: each
    range's stream gives both rows, and each is taken by its own key."""
    rows = []
    for i in range(300):
        rows += [("k%03d" % i, b"lower %d" % i), ("K%03d" % i, b"upper %d" % i)]
    database("create table t (k text collate nocase, v blob)")
    db = sqlite3.connect("docs.db")
    db.executemany("insert into t values (?, ?)", rows)
    db.commit()
    db.close()
    for jobs in ("1", "3"):
        status, err = run("-d", "out" + jobs, "-k", "k", "-j", jobs, "docs.db", "t", "v")
        got = {key: read(os.path.join("out" + jobs, name))
               for key, (name, _, _) in listed("out" + jobs).items()}
        if status != 0 or got != dict(rows):
            fail("-j %s: status %d, %d of %d rows right: %s" % (
                jobs, status, sum(got.get(k) == v for k, v in rows), len(rows), err))


@scenario()
def a_folder_that_holds_no_export_is_refused():
    """A DIR with files of its own, or only a link named like a key, is left
    as it is, with --resume too; an empty one is taken."""
    values = {"notes.txt": b"exported", "other": b"2"}
    table("notes", list(values.items()))
    os.makedirs(os.path.join("docs", "sub"))
    write(os.path.join("docs", "notes.txt"), b"my notes")
    write(os.path.join("docs", "sub", "thesis.tex.~0123456789"), b"autosaved")
    os.mkdir("links")
    write("outside.txt", b"outside")
    os.symlink(os.path.abspath("outside.txt"), os.path.join("links", "notes.txt"))
    for folder in ("docs", "links"):
        before = snapshot(folder)
        for resume in ([], ["--resume"]):
            status, err = run("-d", folder, "-k", "name", *resume, "docs.db", "notes", "body")
            said = "'%s' is not empty and holds no export" % folder in err
            if status != 2 or not (said or resume) or snapshot(folder) != before or \
                    read("outside.txt") != b"outside":
                fail("%s%s: status %d, now %r: %s" % (folder, " --resume" * bool(resume), status,
                                                      sorted(snapshot(folder)), err))
    os.mkdir("empty")
    status, err = run("-d", "empty", "-k", "name", "docs.db", "notes", "body")
    if status != 0:
        fail("an empty folder: status %d: %s" % (status, err))
    check_export("empty", values, "an empty folder", fail)


@scenario()
def a_link_inside_the_folder_is_never_followed():
    """A fan-out slot that is a link is refused, named, and nothing is
    written through it; a listed file that became a link is changed for
    --verify and replaced by --resume, the file it named left as it was."""
    slot = fan_out_folder("passwd")
    keys = [k for k in ("k%d" % i for i in range(9)) if fan_out_folder(k) != slot][:5]
    values = {k: k.encode() * 100 for k in keys}
    table("accounts", list(values.items()))
    os.mkdir("victim")
    write(os.path.join("victim", "passwd"), b"original")
    run("-d", "out", "-k", "name", "--fan-out", "docs.db", "accounts", "body")
    os.symlink(os.path.abspath("victim"), os.path.join("out", slot))
    database("insert into accounts values ('passwd', x'726f6f74')")
    for verify in ([], ["--verify"]):
        status, err = run("-d", "out", "-k", "name", "--fan-out", "--resume", *verify, "docs.db",
                          "accounts", "body")
        if status != 2 or "'out/%s'" % slot not in err or "is a link" not in err or \
                snapshot("victim") != {os.path.join("victim", "passwd"): ("file", b"original")}:
            fail("a slot linked out%s: status %d, victim %r: %s"
                 % (" with --verify" * bool(verify), status, snapshot("victim"), err))

    table("letters", list(values.items()))
    run("-d", "plain", "-k", "name", "docs.db", "letters", "body")
    name = listed("plain")["k0"][0]
    path = os.path.join("plain", name)
    for resume in (["--resume", "--verify"], ["--resume"]):
        write("copy.bin", values["k0"])
        os.remove(path)
        os.symlink(os.path.abspath("copy.bin"), path)
        if "--verify" in resume:
            status, err = run("--verify", "plain")
            if status != 1 or "changed: %s (key 'k0'): a link, not a file" % name not in err:
                fail("--verify of a file that became a link: status %d: %s" % (status, err))
        status, err = run("-d", "plain", "-k", "name", *resume, "docs.db", "letters", "body")
        if status != 0 or os.path.islink(path) or not os.path.isfile(path) or \
                read(path) != values["k0"] or os.path.islink("copy.bin") or \
                read("copy.bin") != values["k0"]:
            fail("%s over a file that became a link: status %d, still a link: %s: %s"
                 % (" ".join(resume), status, os.path.islink(path), err))


def hold(fd, how):
    """Locks all of FD's file as another lobfetch does, an open file
    description's lock, HOW F_WRLCK, F_RDLCK or F_UNLCK: closing another
    descriptor of the file, as snapshot() does, leaves it held."""
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", how, os.SEEK_SET, 0, 0, 0))


@scenario()
def two_runs_at_once_are_refused():
    """While another holds DIR/lobfetch.lock, a run in DIR is refused at
    once and touches nothing; a --verify is refused only by a run, not by
    another --verify."""
    table("pages", [("p%d" % i, b"x" * i) for i in range(5)])
    resume = ("-d", "out", "-k", "name", "--resume", "docs.db", "pages", "body")
    run("-d", "out", "-k", "name", "docs.db", "pages", "body")
    lock = os.path.join("out", "lobfetch.lock")
    if not os.path.isfile(lock):
        fail("an export left no lobfetch.lock")
    fd = os.open(lock, os.O_RDWR | os.O_CREAT)
    try:
        for how, verify in ((fcntl.F_WRLCK, 2), (fcntl.F_RDLCK, 0)):
            hold(fd, how)
            before = snapshot("out")
            for args, want in ((resume, 2), (("--verify", "out"), verify)):
                status, err = run(*args, seconds=20)
                if status != want or (want == 2 and "'out' is in use by another lobfetch" not in
                                      err) or snapshot("out") != before:
                    fail("%s with %s held: status %s: %s"
                         % (args[0], "F_WRLCK" if how == fcntl.F_WRLCK else "F_RDLCK", status, err))
            hold(fd, fcntl.F_UNLCK)
    finally:
        os.close(fd)
    for args in (resume, ("--verify", "out")):
        status, err = run(*args)
        if status != 0:
            fail("%s once released: status %d: %s" % (args[0], status, err))


SOURCE_ROWS = [(k, "n%d" % k, b"scan %d" % k, b"thumb %d" % k) for k in range(1, 11)]


@scenario()
def another_source_is_refused():
    """--resume goes on only with the source DIR lists in source.tsv
    (without the password); another CONDITION is another part of it."""
    for name in ("letters", "letters2"):
        database("create table %s (k integer, k2 text, scan blob, thumb blob)" % name)
        db = sqlite3.connect("docs.db")
        db.executemany("insert into %s values (?, ?, ?, ?)" % name, SOURCE_ROWS)
        db.commit()
        db.close()
    status, err = run("-u", "bob", "-d", "out", "-k", "k", "docs.db", "letters", "scan",
                      env={"LOBFETCH_PASSWORD": "secret-password"})
    source = os.path.join("out", "source.tsv")
    text = read(source) if os.path.isfile(source) else None
    if status != 0 or text != b"field\tvalue\ndatabase\tdocs.db\ntable\tletters\ncolumn\tscan\n" \
            b"key\tk\nname\t\nsuffix\t\nfan-out\tno\nencoding\tutf-8\n":
        fail("the first run: status %d, source.tsv %r: %s" % (status, text, err))
    if text is not None and b"secret-password" in text:
        fail("source.tsv holds the password")
    before = snapshot("out")
    for what, options, source in (("COLUMN", ["-k", "k"], ["letters", "thumb"]),
                                  ("table", ["-k", "k"], ["letters2", "scan"]),
                                  ("key", ["-k", "k2"], ["letters", "scan"]),
                                  ("fan-out", ["-k", "k", "--fan-out"], ["letters", "scan"]),
                                  ("suffix", ["-k", "k", "--suffix", ".bin"], ["letters", "scan"]),
                                  ("encoding", ["-k", "k", "--encoding", "cp1252"],
                                   ["letters", "scan"])):
        status, err = run("-d", "out", "--resume", *options, "docs.db", *source)
        named = what in err if what == "COLUMN" else what in err.lower()
        if status != 2 or "holds an export of another source" not in err or not named or \
                "--suffix, --fan-out and --encoding" not in err or snapshot("out") != before:
            fail("another %s: status %d: %s" % (what, status, err))
    status, err = run("--verify", "out")
    if status != 0 or "exported from DATABASE 'docs.db', TABLE 'letters', COLUMN 'scan'" not in err:
        fail("--verify does not name the source: status %d: %s" % (status, err))
    for condition, resume in (("k <= 5", []), ("k > 5", ["--resume"])):
        status, err = run("-d", "parts", "-k", "k", *resume, "docs.db", "letters", "scan",
                          condition)
        if status != 0:
            fail("the part %r: status %d: %s" % (condition, status, err))
    status, err = run("--verify", "parts")
    if status != 0:
        fail("--verify of the two parts: status %d: %s" % (status, err))
    check_export("parts", {str(k): v for k, _, v, _ in SOURCE_ROWS}, "two parts", fail)


def forge_twice(folder, lines):
    """Before a's line, another for a with a SHA-256 of no file."""
    key, name, size, _ = lines[1].split("\t")
    return [lines[0], "\t".join((key, name, size, "0" * 64))] + lines[1:]


def forge_shared(folder, lines):
    """b's line naming a's file, b's own file gone."""
    os.remove(os.path.join(folder, lines[2].split("\t")[1]))
    return lines[:2] + ["b\t" + lines[1].split("\t", 1)[1]] + lines[3:]


def forge_own_file(folder, lines):
    """c's line naming errors.tsv, as it is, c's own file gone."""
    os.remove(os.path.join(folder, lines[3].split("\t")[1]))
    errors_tsv = read(os.path.join(folder, "errors.tsv"))
    return lines[:3] + ["c\terrors.tsv\t%d\t%s" % (len(errors_tsv),
                                                   hashlib.sha256(errors_tsv).hexdigest())]


def forge_three_fields(folder, lines):
    """b's line without its SHA-256."""
    return lines[:2] + ["\t".join(lines[2].split("\t")[:3])] + lines[3:]


# Each forgery of a whole export's manifest.tsv (header, a, b, c), and what
# --verify says of it.
FORGERIES = [(forge_twice, "manifest.tsv line 3: a second line for the key 'a', not the same as "
                           "line 2"),
             (forge_shared, "names the file of the key"),
             (forge_own_file, "the export's own file errors.tsv"),
             (forge_three_fields, "manifest.tsv line 3 does not parse")]


@scenario()
def forged_manifests():
    """A manifest of the first form that lists a key twice, one file for two
    keys, the export's own file or a line that does not parse: --verify
    names the line, and --resume --verify leaves one line a key, each file
    whole."""
    values = {"a": b"A" * 10, "b": b"B" * 20, "c": b"C" * 30}
    table("forged", list(values.items()))
    for forge, said in FORGERIES:
        folder = forge.__name__
        run("-d", folder, "-k", "name", "docs.db", "forged", "body")
        path = os.path.join(folder, "manifest.tsv")
        # Forged in the manifest's first form, which exports wrote before
        # theirs told NULL values and names: still read, and written anew
        # in the current form by the resume.
        lines = ["key\tfile\tbytes\tsha256"] + sorted(
            "\t".join(line.split("\t")[:4]) for line in read(path).decode().split("\n")[2:-1])
        write(path, ("\n".join(forge(folder, lines)) + "\n").encode())
        status, err = run("--verify", folder)
        if status != 1 or said not in err:
            fail("%s: --verify: status %d: %s" % (folder, status, err))
        status, err = run("-d", folder, "-k", "name", "--resume", "--verify", "docs.db", "forged",
                          "body")
        if status != 0 or len(read(path).split(b"\n")) != len(values) + 3:
            fail("%s: --resume --verify: status %d, manifest %r: %s"
                 % (folder, status, read(path), err))
        check_export(folder, values, folder + ", then --resume --verify", fail)


@scenario()
def a_fifo_named_manifest_is_refused():
    """A manifest.tsv that is a FIFO is no manifest: no run waits on it, with
    no writer or with one that holds it open."""
    table("small", [("a", b"1"), ("b", b"2")])
    run("-d", "out", "-k", "name", "docs.db", "small", "body")
    for held in manifest_fifos("out"):
        for args in (("--verify", "out"), ("-d", "out", "-k", "name", "--resume", "docs.db",
                                           "small", "body")):
            status, err = run(*args, seconds=20)
            if status != 2 or "it is no regular file" not in err:
                fail("%s, %s: status %s (None: no end within 20 s): %s"
                     % (args[0], held, status, err))


@scenario()
def verify_names_every_entry_the_manifest_does_not_list():
    """A link, a FIFO and a folder that is no fan-out slot are each named;
    a slot folder that cannot be read is said, not taken as empty."""
    table("small", [("k%d" % i, b"%d" % i) for i in range(6)])
    run("-d", "out", "-k", "name", "docs.db", "small", "body")
    write("outside.bin", b"outside")
    os.symlink(os.path.abspath("outside.bin"), os.path.join("out", "link.bin"))
    os.mkfifo(os.path.join("out", "fifo.bin"))
    os.mkdir(os.path.join("out", "sub"))
    write(os.path.join("out", "sub", "file.bin"), b"file")
    status, err = run("--verify", "out", seconds=20)
    if status != 1 or "not in the manifest: link.bin" not in err or \
            "not in the manifest: fifo.bin" not in err or \
            not re.search(r"not in the manifest: sub/(?!file\.bin)", err):
        fail("entries of other kinds: status %s: %s" % (status, err))

    run("-d", "fan", "-k", "name", "--fan-out", "docs.db", "small", "body")
    slot = os.path.join("fan", fan_out_folder("k0"))
    command = ["--verify", "fan"]
    if os.geteuid() == 0:
        # Root reads a folder of mode 000: nobody does not.
        for parent, folders, names in os.walk("."):
            os.chmod(parent, 0o755)
            for name in names:
                os.chmod(os.path.join(parent, name), 0o666)
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", lobfetch,
                   *command]
    os.chmod(slot, 0)
    try:
        if command[0] == "setpriv":
            status, _, err = runner.run(command, env={"LOBFETCH_PASSWORD": None}, seconds=60)
        else:
            status, err = run(*command, seconds=60)
    finally:
        os.chmod(slot, 0o755)
    if status != 1 or "cannot read the folder" not in err:
        fail("a slot it cannot read: status %s: %s" % (status, err))


def raw_controls(text):
    """The control characters of TEXT but newline: C0, DEL and C1."""
    return sorted({c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f})


@scenario()
def control_bytes_never_reach_the_terminal_raw():
    """Keys that hold terminal controls are written \\xHH in messages and in
    the manifest: after --verify and after a row's failure."""
    database("create table ctl (name text, body blob)",
             "insert into ctl values ('a' || char(27) || '[2J' || char(7), x'01'), "
             "('c1' || char(155) || '31m', x'02')")
    status, err = run("-d", "out", "-k", "name", "docs.db", "ctl", "body")
    text = read(os.path.join("out", "manifest.tsv")).decode("utf-8", "replace")
    if status != 0 or raw_controls(text.replace("\t", "")) or raw_controls(err) or \
            "a\\x1B[2J\\x07\t" not in text or "c1\\xC2\\x9B31m\t" not in text:
        fail("the export: status %d, manifest %r: %r" % (status, text, err))
    for name, _, _ in listed("out").values():
        os.remove(os.path.join("out", name))
    status, err = run("--verify", "out")
    if status != 1 or raw_controls(err) or "\\x1B[2J\\x07" not in err or \
            "\\xC2\\x9B31m" not in err:
        fail("--verify: status %d, raw %r: %r" % (status, raw_controls(err), err))

    # A key too long to select its row fails it, shown whole.
    database("create table long (name text, body blob)",
             "insert into long values ('a' || char(27) || printf('%300s', 'z'), x'01')")
    status, err = run("-d", "long", "-k", "name", "docs.db", "long", "body")
    if status != 1 or raw_controls(err) or \
            not [l for l in err.splitlines() if l.startswith("lobfetch: row ") and "\\x1B" in l]:
        fail("a row's failure: status %d, raw %r: %r" % (status, raw_controls(err), err))


@scenario()
def invisible_characters_are_shown_escaped():
    """U+202E, zero-width and other format characters reach no message raw:
    \\u{XXXX} in a shown key (a quote in it \\') and in any other text."""
    key = "inv\u202eoice\u200b'x\u2066"
    table("twice", [(key, b"1"), (key, b"2")])
    status, err = run("-d", "out", "-k", "name", "docs.db", "twice", "body")
    want = "duplicate key 'inv\\u{202E}oice\\u{200B}\\'x\\u{2066}'"
    raw = re.search("[\u200b-\u200f\u202a-\u202e\u2066-\u2069]", err)
    if status != 2 or want not in err or raw:
        fail("a key with U+202E: status %d, want %r in %r" % (status, want, err))
    status, err = run("--verify", "no\u202efolder\ufeff")
    if status != 2 or "no\\u{202E}folder\\u{FEFF}" not in err or "\u202e" in err:
        fail("a path with U+202E: status %d, %r" % (status, err))


@scenario()
def a_long_name_is_cut_to_fit():
    """A --name of 300 bytes ends in its key's hash and the extension, within
    what common file systems take."""
    database("create table files (id integer primary key, filename text, body blob)",
             "insert into files values (1, '%s', x'25504446')" % ("n" * 296 + ".pdf"))
    status, err = run("-d", "out", "-k", "id", "--name", "filename", "docs.db", "files", "body")
    name = listed("out").get("1", ("",))[0]
    if status != 0 or not re.search(r"~[0-9a-f]{16}\.pdf$", name) or len(name.encode()) > 188:
        fail("status %d, name %r (%d bytes): %s" % (status, name, len(name), err))
    else:
        check_export("out", {"1": b"%PDF"}, "a long name", fail)


@scenario()
def a_long_key_stays_whole_in_errors():
    """A key past 254 bytes fails its row, and errors.tsv names it whole."""
    key = "".join(chr(ord("a") + i % 26) for i in range(300))
    table("keys", [(key, b"long"), ("short", b"short")])
    status, err = run("-d", "out", "-k", "name", "docs.db", "keys", "body")
    failed = errors_of("out")
    if status != 1 or not failed or [k for k, _ in failed] != [key]:
        fail("status %d, errors.tsv's keys %r: %s"
             % (status, [k for k, _ in failed or []], err))
    check_export("out", {"short": b"short"}, "a long key", fail)


@scenario()
def texts_past_64_kib():
    """A key past the 65536 bytes read of it says that it is shown cut; a
    --name past them keeps its extension, after its key's hash."""
    key = "".join(chr(ord("a") + i % 26) for i in range(70000))
    table("keys", [(key, b"long"), ("short", b"short")])
    status, err = run("-d", "out", "-k", "name", "docs.db", "keys", "body")
    want = "the key is longer than 254 bytes, and than the 65536 shown, which are its start"
    failed = errors_of("out") or []
    if status != 1 or [(k, m) for k, m in failed] != [(key[:65536], want)] or want not in err:
        fail("a 70000-byte key: status %d, errors.tsv %r: %s"
             % (status, [(len(k), m) for k, m in failed], err[-300:]))
    database("create table files (id integer primary key, filename text, body blob)",
             "insert into files values (1, '%s', x'25504446')" % ("n" * 69996 + ".pdf"))
    status, err = run("-d", "named", "-k", "id", "--name", "filename", "docs.db", "files", "body")
    name = listed("named").get("1", ("",))[0]
    if status != 0 or not re.search(r"^n+~[0-9a-f]{16}\.pdf$", name):
        fail("a 70000-byte name: status %d, name %r: %s" % (status, name, err))


def bytes_read(pid):
    """What process PID has read with read() and the like so far (Linux's
    rchar), or None once it is gone."""
    try:
        with open("/proc/%d/io" % pid) as f:
            return int(re.search(r"^rchar: (\d+)$", f.read(), re.M).group(1))
    except (OSError, AttributeError):
        return None


@scenario()
def sigterm_before_the_rows_start():
    """SIGTERM while --resume --verify hashes the files it keeps, before any
    row: the run stops as it does among the rows, with 143 and its summary."""
    size = 4000000
    database("create table big4 (id integer primary key, body blob)")
    count = 40
    for _ in range(4):
        database("insert into big4 (body) select randomblob(%d) from (with recursive n(i) as "
                 "(select 1 union all select i + 1 from n where i < %d) select i from n)"
                 % (size, count - len(listed("out"))))
        resume = ["--resume"] if os.path.isdir("out") else []
        run("-d", "out", "-k", "id", "--no-sync", *resume, "docs.db", "big4", "body")
        p = run("-d", "out", "-k", "id", "--resume", "--verify", "docs.db", "big4", "body",
                wait=False)
        # Sent once it has read two of the files, and well before the last.
        while p.poll() is None and (bytes_read(p.pid) or 0) < 2 * size:
            time.sleep(0.001)
        done = bytes_read(p.pid)
        if done is None or done > (count - 2) * size:
            p.communicate()
            count *= 2
            continue
        p.send_signal(signal.SIGTERM)
        _, err = p.communicate()
        last = (err.decode("utf-8", "replace").splitlines() or [""])[-1]
        if p.returncode != 143 or "stopped by SIGTERM" not in last or " exported, " not in last:
            fail("%d files, the signal after %d MB: status %d: %r"
                 % (count, done // 10 ** 6, p.returncode, err))
        return
    fail("the signal came too late each time, up to %d files" % (count // 2))


@scenario()
def refused_before_any_folder():
    """Arguments that cannot make an export: exit 2, no folder."""
    table("t", [("a", b"1")])
    for args, said, folders in ((["-d", "x0", "-k", "body"], "is a long column", ["x0"]),
                                (["-d", "x1", "-d", "x2", "-k", "name"], "-d is given twice",
                                 ["x1", "x2"])):
        status, err = run(*args, "docs.db", "t", "body")
        if status != 2 or said not in err or any(os.path.exists(f) for f in folders):
            fail("%s: status %d: %s" % (" ".join(args), status, err))


# Keys and --name values in several scripts, with the names their files get.
SCRIPT_ROWS = [("Pr\u00fcfbericht", "Pr\u00fcfbericht"),
               ("\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442", None),  # Cyrillic
               ("\u65e5\u672c\u8a9e", None),                                       # Japanese
               ("\u05e9\u05dc\u05d5\u05dd", None),                                # Hebrew
               ("Rechnung (Kopie) 2", None),
               ("evil\u202etxt", "evil%E2%80%AEtxt"),
               ("a/b?", "a%2Fb%3F")]


@scenario()
def names_in_the_users_own_letters():
    """Keys and --name values of several scripts name their files in their
    letters, in UTF-8 on the disk and in the manifest; --verify and the
    sha256sum -c recipe take them."""
    table("letters", [(key, ("%d" % i).encode()) for i, (key, _) in enumerate(SCRIPT_ROWS)])
    status, err = run("-d", "out", "-k", "name", "docs.db", "letters", "body")
    want = {key: ("%d" % i).encode() for i, (key, _) in enumerate(SCRIPT_ROWS)}
    if status != 0:
        fail("status %d: %s" % (status, err))
    check_export("out", want, "names in their letters", fail)
    listed = manifest("out", fail)
    for key, name in SCRIPT_ROWS:
        if listed[key][0] != (name or key):
            fail("key %r: file %r, want %r" % (key, listed[key][0], name or key))
    on_disk = set(os.listdir(b"out"))
    for key, name in SCRIPT_ROWS:
        if (name or key).encode("utf-8") not in on_disk:
            fail("no file %r on the disk" % (name or key))
    status, err = run("--verify", "out")
    if status != 0:
        fail("--verify: status %d: %s" % (status, err))
    recipe = subprocess.run("tail -n +2 manifest.tsv | awk -F'\\t' '{ print $4 \"  \" $2 }' | "
                            "sha256sum -c --quiet", shell=True, cwd="out", capture_output=True)
    if recipe.returncode != 0:
        fail("sha256sum -c: %r" % recipe.stdout + recipe.stderr)
    # With --name, the name's letters and its extension.
    db = sqlite3.connect("docs.db")
    db.execute("create table named (id integer, fname text, body blob)")
    db.executemany("insert into named values (?, ?, ?)",
                   [(1, "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442.docx", b"d"),
                    (2, "Rechnung (Kopie) 2.pdf", b"r"), (3, "\u00c4rger.txt", b"a"),
                    (4, "\u00e4rger.txt", b"b")])
    db.commit()
    status, err = run("-d", "named", "-k", "id", "--name", "fname", "docs.db", "named", "body")
    names = {k: v[0] for k, v in manifest("named", fail).items()}
    twins = [names.get("3", ""), names.get("4", "")]
    if status != 0 or names.get("1") != "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442.docx" or \
            names.get("2") != "Rechnung (Kopie) 2.pdf" or \
            not all(re.fullmatch("[\u00c4\u00e4]rger~[0-9a-f]{16}\\.txt", t) for t in twins):
        fail("--name: status %d, names %r: %s" % (status, names, err))


@scenario()
def keys_read_in_the_databases_encoding():
    """Keys stored as code page 1252 bytes are named in their letters with
    --encoding cp1252, and escaped byte by byte as UTF-8, which they are not."""
    db = sqlite3.connect("docs.db")
    db.execute("create table latin (name text, body blob)")
    for key, body in ((b"Pr\xfcfbericht", b"p"), (b"\xc4rger \x80", b"e")):
        db.execute("insert into latin values (cast(? as text), ?)", (key, body))
    db.commit()
    db.close()
    expect = {"cp1252": {"Pr\u00fcfbericht", "\u00c4rger \u20ac"},
              "utf-8": {"Pr%FCfbericht", "%C4rger %80"}}
    for encoding, names in expect.items():
        status, err = run("-d", encoding, "-k", "name", "--encoding", encoding, "docs.db",
                          "latin", "body")
        found = {v[0] for v in manifest(encoding, fail).values()} if status == 0 else set()
        if status != 0 or found != names or not names <= set(os.listdir(encoding)):
            fail("--encoding %s: status %d, names %r: %s" % (encoding, status, found, err))
    status, err = run("-d", "bad", "-k", "name", "--encoding", "klingon", "docs.db", "latin",
                      "body")
    if status != 2 or "--encoding" not in err or os.path.exists("bad"):
        fail("an unknown encoding: status %d: %s" % (status, err))


@scenario()
def keys_shown_in_the_databases_letters():
    """Keys stored as code page 932 bytes (\u8868\u793a) are shown in their
    letters wherever a person reads them: the manifest's and errors.tsv's key
    columns, the messages of the export, --verify and --check; --resume
    finds them again by their bytes. A code page this system lacks stops
    --verify."""
    text = "\u8868\u793a"
    short, long = text.encode("cp932"), text.encode("cp932") * 70  # past 254 bytes
    db = sqlite3.connect("docs.db")
    db.execute("create table jp (name text, body blob)")
    for key, body in ((short, b"v"), (long, b"x")):
        db.execute("insert into jp values (cast(? as text), ?)", (key, body))
    db.commit()
    db.close()
    export = ("-d", "out", "-k", "name", "--encoding", "cp932", "docs.db", "jp", "body")
    status, err = run(*export)
    if status != 1 or "row '%s': the key is longer" % (text * 70) not in err or "\\x" in err:
        fail("the export: status %d: %s" % (status, err))
    keys = {name: [line.split("\t")[0] for line in
                   read(os.path.join("out", name)).decode("utf-8").split("\n")[2:-1]]
            for name in ("manifest.tsv", "errors.tsv")}
    if keys != {"manifest.tsv": [text], "errors.tsv": [text * 70]}:
        fail("the keys as written: %r" % keys)
    failed = errors_of("out")
    if [k for k, _ in failed or []] != [long.decode("utf-8", "surrogateescape")]:
        fail("errors.tsv's keys read back %r" % failed)
    status, err = run("--verify", "out")
    if status != 1 or "failed, never exported: row '%s'" % (text * 70) not in err or "\\x" in err:
        fail("--verify: status %d: %s" % (status, err))
    status, err = run(*export[:6], "--resume", *export[6:])
    if status != 1 or "0 exported, 1 skipped, 1 failed" not in err or \
            errors_of("out") != failed:
        fail("--resume: status %d, errors.tsv %r: %s" % (status, errors_of("out"), err))
    status, err = run("--check", "-k", "name", "--encoding", "cp932", "docs.db", "jp", "body")
    if status != 1 or "row '%s' fails" % (text * 70) not in err or "\\x" in err:
        fail("--check: status %d: %s" % (status, err))
    # Recorded in a code page this system lacks, the keys cannot be read.
    source = os.path.join("out", "source.tsv")
    write(source, read(source).replace(b"encoding\tcp932", b"encoding\tcp99999"))
    status, err = run("--verify", "out")
    if status != 2 or "are in cp99999, as its source.tsv records, which this system cannot " \
            "read" not in err:
        fail("--verify of an unknown code page: status %d: %s" % (status, err))


@scenario()
def resume_keeps_the_names_an_earlier_export_gave():
    """An export made before names kept their letters (Pr%C3%BCfbericht, and
    no source.tsv) goes on under --resume: its files keep their names and are
    skipped; a new row's file takes the new rules, its case checked against
    the old names too."""
    table("mixed", [("Pr\u00fcfbericht", b"old"), ("A", b"a")])
    status, err = run("-d", "out", "-k", "name", "docs.db", "mixed", "body")
    if status != 0:
        fail("the first run: status %d: %s" % (status, err))
    # Made as an export of before: the old names, no source.tsv, no lock.
    old = {"Pr\u00fcfbericht": "Pr%C3%BCfbericht", "A": "A"}
    lines = ["key\tfile\tbytes\tsha256"]
    for key, (name, size, digest) in manifest("out", fail).items():
        os.rename(os.path.join("out", name), os.path.join("out", old[key]))
        lines.append("%s\t%s\t%d\t%s" % (key, old[key], size, digest))
    with open(os.path.join("out", "manifest.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    for own in ("source.tsv", "lobfetch.lock"):
        os.remove(os.path.join("out", own))
    db = sqlite3.connect("docs.db")
    db.executemany("insert into mixed values (?, ?)", [("a", b"new a"), ("\u00e4", b"new")])
    db.commit()
    db.close()
    status, err = run("-d", "out", "-k", "name", "--resume", "docs.db", "mixed", "body")
    names = {k: v[0] for k, v in manifest("out", fail).items()}
    if status != 0 or "2 exported, 2 skipped" not in err or \
            names.get("Pr\u00fcfbericht") != "Pr%C3%BCfbericht" or names.get("A") != "A" or \
            names.get("\u00e4") != "\u00e4" or \
            not re.fullmatch("a~[0-9a-f]{16}", names.get("a", "")):
        fail("--resume: status %d, names %r: %s" % (status, names, err))
    check_export("out", {"Pr\u00fcfbericht": b"old", "A": b"a", "a": b"new a", "\u00e4": b"new"},
                 "after --resume", fail)
    status, err = run("--verify", "out")
    if status != 0:
        fail("--verify: status %d: %s" % (status, err))


NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def users():
    """Who runs lobfetch in the cases that concern DIR's owner: the tests'
    own user, and nobody too where the tests run as root."""
    return ["self", "nobody"] if os.geteuid() == 0 else ["self"]


def run_as(user, *args, env=None, wait=True, seconds=300):
    """run(ARGS), as nobody when USER says so."""
    if user == "self":
        return run(*args, env=env, wait=wait, seconds=seconds)
    result = runner.run([*NOBODY, lobfetch, *args], env=dict({"LOBFETCH_PASSWORD": None},
                                                             **(env or {})),
                        wait=wait, seconds=seconds)
    return (result[0], result[2]) if wait else result


def open_to_all(folder):
    """Every folder in FOLDER open to all, every file readable by all."""
    for parent, folders, names in os.walk(folder):
        os.chmod(parent, 0o777)
        for name in names:
            os.chmod(os.path.join(parent, name), 0o644)


# As nobody: the lock file of argv[1] opened to read and locked, by flock
# or by a record lock (argv[2]); "held" once it is.
HOLD_A_LOCK = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
(fcntl.flock if sys.argv[2] == "flock" else fcntl.lockf)(fd, fcntl.LOCK_SH)
print("held", flush=True)
time.sleep(60)
"""


@scenario()
def a_user_who_may_not_write_dir_holds_no_export_out():
    """lobfetch.lock is readable only by those who may write it, and locked
    only through a descriptor open for writing: a user who may not write
    DIR cannot hold an export out, and a --verify that may not take the
    lock goes on without it and says so."""
    table("pages", [("p%d" % i, b"x" * i) for i in range(5)])
    run("-d", "out", "-k", "name", "docs.db", "pages", "body")
    lock = os.path.join("out", "lobfetch.lock")
    resume = ("-d", "out", "-k", "name", "--resume", "docs.db", "pages", "body")
    mode = os.stat(lock).st_mode & 0o777
    if (mode & 0o040 and not mode & 0o020) or (mode & 0o004 and not mode & 0o002):
        fail("lobfetch.lock is readable by those who may not write it: %o" % mode)
    # An earlier version's lock file, readable by all, is made as a new one.
    os.chmod(lock, 0o644)
    status, err = run(*resume)
    if status != 0 or os.stat(lock).st_mode & 0o777 != mode:
        fail("over a lock file of mode 644: status %d, mode %o: %s"
             % (status, os.stat(lock).st_mode & 0o777, err))
    if os.geteuid() == 0:
        open_to_all(".")
        os.chmod("out", 0o755)
        os.chmod(lock, mode)
        for how in ("flock", "lockf"):
            holder = subprocess.Popen([*NOBODY, sys.executable, "-c", HOLD_A_LOCK, lock, how],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                held = holder.stdout.readline() == b"held\n"
                status, err = run(*resume, seconds=20)
                if status != 0:
                    fail("nobody's %s (%s): --resume: status %s: %s"
                         % (how, "held" if held else "not taken", status, err))
            finally:
                holder.kill()
                holder.wait()
    # Under umask 077 another user may read the files, given them, but not
    # write the lock file; as the owner, a lock file it may not write.
    old = os.umask(0o077)
    try:
        run("-d", "private", "-k", "name", "docs.db", "pages", "body")
    finally:
        os.umask(old)
    lock = os.path.join("private", "lobfetch.lock")
    if os.geteuid() == 0:
        open_to_all("private")
        os.chmod("private", 0o755)
        os.chmod(lock, 0o600)
        user = "nobody"
    else:
        os.chmod(lock, 0o400)
        user = "self"
    status, err = run_as(user, "--verify", "private", seconds=60)
    if status != 0 or "cannot lock '%s': Permission denied; checked without the lock" % lock \
            not in err:
        fail("--verify by one who may not write the lock: status %s: %s" % (status, err))


@scenario()
def resume_without_source_tsv_is_refused():
    """An export whose source.tsv is gone is no longer resumed from
    another source; one made before exports recorded their source (no
    lobfetch.lock either) is resumed, and recorded from then on."""
    table("pages", [("p%d" % i, b"x" * i) for i in range(5)])
    table("other", [("p%d" % i, b"y" * i) for i in range(5)])
    run("-d", "out", "-k", "name", "docs.db", "pages", "body")
    os.remove(os.path.join("out", "source.tsv"))
    before = snapshot("out")
    status, err = run("-d", "out", "-k", "name", "--resume", "docs.db", "other", "body")
    if status != 2 or "'out/source.tsv'" not in err or snapshot("out") != before:
        fail("--resume of another table: status %d: %s" % (status, err))
    os.remove(os.path.join("out", "lobfetch.lock"))
    status, err = run("-d", "out", "-k", "name", "--resume", "docs.db", "pages", "body")
    source = os.path.join("out", "source.tsv")
    if status != 0 or "0 exported, 5 skipped" not in err or not os.path.isfile(source) or \
            b"table\tpages\n" not in read(source):
        fail("--resume of an export that recorded no source: status %d: %s" % (status, err))


def replace_manifest(folder):
    """As sed -i does: a new file with its first lines, renamed over it."""
    path = os.path.join(folder, "manifest.tsv")
    lines = read(path).split(b"\n")
    write(path + ".new", b"\n".join(lines[:3]) + b"\n")
    os.replace(path + ".new", path)


# What is done to DIR while a run works in it, and what the run says.
MID_RUN_CHANGES = [
    (replace_manifest, "'%s/manifest.tsv' was replaced by another file"),
    (lambda folder: os.remove(os.path.join(folder, "manifest.tsv")),
     "'%s/manifest.tsv' was removed"),
    (lambda folder: os.remove(os.path.join(folder, "lobfetch.lock")),
     "'%s/lobfetch.lock' was removed")]


@scenario()
def the_manifest_or_the_lock_changed_mid_run_stops_it():
    """A run checks at each group commit and before its summary that DIR
    still names the manifest it appends to and the lock it holds: a
    manifest replaced or removed, or a lock removed, stops it with exit 2."""
    # 400 rows, each read over 5 ms: the run lasts two seconds.
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", b"k%03d" % i, b"%d" % i * 100) for i in range(400)]))
    slow = {"LD_LIBRARY_PATH": scripted_dir, "SCRIPTED_ROWS_FILE": os.path.abspath("rows.bin"),
            "SCRIPTED_READ_DELAY_MS": "5"}
    if os.geteuid() == 0:
        open_to_all(".")
    for user in users():
        for number, (change, said) in enumerate(MID_RUN_CHANGES):
            folder = "%s-%d" % (user, number)
            p = run_as(user, "-d", folder, "-k", "name", "DB", "docs", "body", env=slow,
                       wait=False)
            deadline = time.time() + 60
            while time.time() < deadline and p.poll() is None and files_done(folder) < 20:
                time.sleep(0.002)
            if p.poll() is not None:
                fail("%s, %s: the run ended before the change" % (user, folder))
                continue
            change(folder)
            _, err = p.communicate()
            err = err.decode("utf-8", "replace")
            if p.returncode != 2 or said % folder not in err:
                fail("%s, %s: status %d: %s" % (user, said % folder, p.returncode, err))


@scenario()
def a_desktops_own_files_and_own_names_in_other_case():
    """Thumbs.db, desktop.ini and .DS_Store are no sign of another's folder
    and no stray: a new export takes a folder that holds them, --verify
    lists them apart. The export's own names in another case are strays
    natively, where they are other names."""
    table("small", [("a", b"1"), ("b", b"2")])
    os.mkdir("out")
    for name in ("Thumbs.db", ".DS_Store"):
        write(os.path.join("out", name), b"desktop")
    status, err = run("-d", "out", "-k", "name", "docs.db", "small", "body")
    if status != 0:
        fail("a folder with a desktop's files: status %d: %s" % (status, err))
    write(os.path.join("out", "desktop.ini"), b"[.ShellClassInfo]")
    status, err = run("--verify", "out")
    if status != 0 or "Windows' own files, not checked: .DS_Store, Thumbs.db and desktop.ini" \
            not in err or "2 whole, 0 missing, 0 changed, 0 unreadable; 0 not in the manifest" \
            not in err:
        fail("--verify: status %d: %s" % (status, err))
    for name in ("MANIFEST.TSV", "Errors.tsv"):
        write(os.path.join("out", name), b"not the export's")
    status, err = run("--verify", "out")
    if status != 1 or "not in the manifest: Errors.tsv" not in err or \
            "not in the manifest: MANIFEST.TSV" not in err:
        fail("own names in another case: status %d: %s" % (status, err))


def runs_of(folder):
    """runs.tsv's lines after the header, each a dict by the header's names."""
    lines = read(os.path.join(folder, "runs.tsv")).decode("utf-8").split("\n")
    header = lines[0].split("\t")
    if header != ["started", "ended", "condition", "selected", "exported", "skipped", "failed",
                  "outcome"] or lines[-1] != "":
        fail("runs.tsv %r" % lines)
        return []
    return [dict(zip(header, line.split("\t"))) for line in lines[1:-1]]


@scenario()
def an_export_in_two_parts_with_failures_in_both_then_verify_and_the_database_check():
    """Each part's run is recorded, errors.tsv keeps the failures of both
    until their rows are exported, --verify names the rows never exported
    and --reconcile what the database selects now that has no file, and
    each file of a row it no longer selects."""
    long_key = "z" * 300
    database("create table t (id integer primary key, k text, v blob)")
    rows = [(i, None if i in (50, 150) else long_key if i == 120 else "k%03d" % i,
             os.urandom(i)) for i in range(1, 201)]
    db = sqlite3.connect("docs.db")
    db.executemany("insert into t values (?, ?, ?)", rows)
    db.commit()
    db.close()
    for condition, resume in (("id <= 100", []), ("id > 100", ["--resume"])):
        status, err = run("-d", "parts", "-k", "k", *resume, "docs.db", "t", "v", condition)
        if status != 1:
            fail("the part %r: status %d: %s" % (condition, status, err))
    null, too_long = "the key is NULL", "the key is longer than 254 bytes"
    if errors("parts", runs=True) != [(None, null, 1), (None, null, 2), (long_key, too_long, 2)]:
        fail("errors.tsv after both parts %r" % errors("parts", runs=True))
    runs = runs_of("parts")
    stamp = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
    if [(r["condition"], r["selected"], r["exported"], r["skipped"], r["failed"], r["outcome"])
            for r in runs] != [("id <= 100", "100", "99", "0", "1", "failed rows"),
                               ("id > 100", "100", "98", "0", "2", "failed rows")] or \
            not all(stamp.match(r["started"]) and stamp.match(r["ended"]) and
                    r["started"] <= r["ended"] for r in runs):
        fail("runs.tsv %r" % runs)

    never = "lobfetch: failed, never exported: "
    said = [never + "a row whose key is NULL (run 1, CONDITION 'id <= 100'): " + null,
            never + "a row whose key is NULL (run 2, CONDITION 'id > 100'): " + null,
            never + "row '%s' (run 2, CONDITION 'id > 100'): %s" % (long_key, too_long),
            "lobfetch: part CONDITION 'id > 100': run 2, ",
            "; 0 not in the manifest; 3 failed rows never exported"]
    status, err = run("--verify", "parts")
    if status != 1 or not all(line in err for line in said):
        fail("--verify of the two parts: status %d: %s" % (status, err))
    # The database now: a row deleted, one inserted.
    database("delete from t where id = 7", "insert into t values (201, 'new', x'01')")
    status, err = run("--verify", "--reconcile", "parts")
    for line in said[:3] + [
            "lobfetch: no file: 1 row whose key is NULL (CONDITION 'id <= 100')",
            "lobfetch: no file: 1 row whose key is NULL (CONDITION 'id > 100')",
            "lobfetch: no file: key '%s'" % long_key, "lobfetch: no file: key 'new'",
            "lobfetch: not selected by the database: k007 (key 'k007')",
            "3 failed rows never exported; the database: 4 without a file, 1 no longer selected"]:
        if status != 1 or line not in err:
            fail("--verify --reconcile does not say %r: status %d: %s" % (line, status, err))

    # A failed row leaves errors.tsv once it is exported; a NULL key's line
    # once its part is run again; the other part's stay.
    database("update t set k = 'k050' where id = 50")
    status, err = run("-d", "parts", "-k", "k", "--resume", "docs.db", "t", "v", "id <= 100")
    if status != 0 or "1 exported, 98 skipped, 0 failed" not in err:
        fail("the first part again: status %d: %s" % (status, err))
    if errors("parts", runs=True) != [(None, null, 2), (long_key, too_long, 2)] or \
            len(runs_of("parts")) != 3:
        fail("errors.tsv after the first part again %r" % errors("parts", runs=True))
    status, err = run("--verify", "parts")
    if status != 1 or said[0] in err or said[1] not in err or \
            "; 2 failed rows never exported" not in err:
        fail("--verify after the first part again: status %d: %s" % (status, err))

    # Every row once more, the keys fixed: the second part's NULL key's line
    # leaves, as this run meets that part's rows again; the long key, which
    # no row has now, stays failed.
    database("update t set k = 'k150' where id = 150", "update t set k = 'k120' where id = 120",
             "delete from t where id = 201")
    status, err = run("-d", "parts", "-k", "k", "--resume", "docs.db", "t", "v")
    if status != 0 or errors("parts", runs=True) != [(long_key, too_long, 2)]:
        fail("every row: status %d, errors.tsv %r: %s" % (status, errors("parts", runs=True), err))


@scenario()
def null_beside_empty_values():
    """A NULL value and an empty one: both an empty file, the manifest's null
    column yes for the NULL one alone, and each row's --name value beside
    it; --verify and --resume take such a manifest as it is."""
    db = sqlite3.connect("docs.db")
    db.execute("create table n (id integer primary key, filename text, body blob)")
    rows = [(1, "null.bin", None), (2, "empty.bin", b""), (3, None, b"x"), (4, "tab\t.bin", None)]
    db.executemany("insert into n values (?, ?, ?)", rows)
    db.commit()
    status, err = run("-d", "out", "-k", "id", "--name", "filename", "docs.db", "n", "body")
    listed = {k: (v[3], v[4], v[1]) for k, v in manifest_rows("out", fail).items()}
    want = {"1": (True, "null.bin", 0), "2": (False, "empty.bin", 0), "3": (False, "", 1),
            "4": (True, "tab\t.bin", 0)}
    if status != 0 or listed != want:
        fail("status %d, (null, name, bytes) %r: %s" % (status, listed, err))
    check_export("out", {str(i): body or b"" for i, _, body in rows}, "NULL beside empty", fail)
    for args, said in ((("--verify", "out"), "4 whole"),
                       (("-d", "out", "--resume", "--verify"), "0 exported, 4 skipped")):
        status, err = run(*args)
        if status != 0 or said not in err:
            fail("%s: status %d: %s" % (" ".join(args), status, err))
    if {k: (v[3], v[4], v[1]) for k, v in manifest_rows("out", fail).items()} != want:
        fail("the resume lost the null or name columns")


@scenario()
def sha256sums_checked_by_sha256sum():
    """SHA256SUMS, in sha256sum's own form, checks every file by
    `sha256sum -c` over names with spaces, umlauts and Cyrillic, in DIR and
    in --fan-out's subfolders; written anew by each run."""
    values = {"a b  c": b"1", "Gr\u00fc\u00dfe \u00c4\u00d6": b"22",
              "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440": b"333",
              " lead": b"", "x": b"4" * 5000}
    table("sums", [(k, v) for k, v in values.items()])
    for folder, options in (("flat", ()), ("fanned", ("--fan-out",))):
        status, err = run("-d", folder, "-k", "name", *options, "docs.db", "sums", "body")
        if status != 0:
            fail("%s: status %d: %s" % (folder, status, err))
        check = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=folder,
                               capture_output=True)
        lines = open(os.path.join(folder, "SHA256SUMS"), "rb").read().split(b"\n")
        if check.returncode != 0 or len(lines) != len(values) + 1:
            fail("%s: sha256sum -c: %d: %r %r" % (folder, check.returncode, check.stdout,
                                                  check.stderr))
        listed = manifest(folder, fail)
        os.remove(os.path.join(folder, *listed["x"][0].split("/")))
        status, err = run("-d", folder, "--resume")
        check = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=folder,
                               capture_output=True)
        if status != 0 or check.returncode != 0:
            fail("%s: after --resume: %d, sha256sum %d: %s" % (folder, status, check.returncode,
                                                               err))


@scenario()
def resume_from_dir_alone():
    """--resume -d DIR alone takes DATABASE, TABLE, COLUMN, KEY and the
    options that name the files from source.tsv; DATABASE by another path
    to the same file is the same source; what is given otherwise is refused."""
    values = {"a": b"A", "b": b"BB", "c": b"CCC"}
    table("alone", list(values.items()))
    status, err = run("-d", "out", "-k", "name", "--suffix", ".bin", "--fan-out", "docs.db",
                      "alone", "body")
    listed = manifest("out", fail)
    os.remove(os.path.join("out", *listed["b"][0].split("/")))
    status, err = run("--resume", "-d", "out")
    if status != 0 or "1 exported, 2 skipped" not in err:
        fail("--resume -d out: status %d: %s" % (status, err))
    if manifest("out", fail) != listed:
        fail("the resume named the files otherwise: %r, not %r" % (manifest("out", fail), listed))
    check_export("out", values, "--resume -d DIR alone", fail, fan_out=True)
    same = run("--resume", "-d", "out", "-k", "name", "--suffix", ".bin", "--fan-out",
               os.path.abspath("docs.db"), "alone", "body")
    if same[0] != 0:
        fail("DATABASE by its absolute path: status %d: %s" % same)
    for given, said in ((("--suffix", ".pdf"), "--suffix is '.pdf' here, '.bin' there"),
                        (("--name", "name"), "--name is 'name' here, '' there")):
        status, err = run("--resume", "-d", "out", *given)
        if status != 2 or said not in err:
            fail("%s: status %d: %s" % (" ".join(given), status, err))
    os.mkdir("new")
    status, err = run("--resume", "-d", "new")
    if status != 2 or "source.tsv" not in err:
        fail("a DIR with no export: status %d: %s" % (status, err))


@scenario()
def an_old_manifest_still_verified_and_resumed():
    """A manifest of the first form, as exports wrote before the NULL and
    name columns: --verify checks it, --resume keeps its files and writes it
    anew in the current form."""
    values = {"a": b"A", "b": b"BB", "c": b""}
    table("old", list(values.items()))
    run("-d", "out", "-k", "name", "docs.db", "old", "body")
    path = os.path.join("out", "manifest.tsv")
    rows = read(path).decode().split("\n")[2:-1]
    write(path, "".join("\t".join(r.split("\t")[:4]) + "\n"
                        for r in ["key\tfile\tbytes\tsha256"] + rows).encode())
    status, err = run("--verify", "out")
    if status != 0 or "3 whole" not in err:
        fail("--verify: status %d: %s" % (status, err))
    status, err = run("-d", "out", "-k", "name", "--resume", "docs.db", "old", "body")
    if status != 0 or "0 exported, 3 skipped" not in err:
        fail("--resume: status %d: %s" % (status, err))
    check_export("out", values, "an old manifest resumed", fail)


if __name__ == "__main__":
    lobfetch, scripted_dir, sqlite3_shell = runner.arguments(3)
    runner.main("lobfetch -d")
