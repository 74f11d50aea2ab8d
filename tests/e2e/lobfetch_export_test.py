#!/usr/bin/env python3
"""lobfetch -d over the SQLite client, against SQLite's own bytes, one
scenario a run; over the scripted client where a row must fail.

usage: lobfetch_export_test.py --list
       lobfetch_export_test.py SCENARIO SCRATCH_DIR LOBFETCH SCRIPTED_CLIENT_DIR SQLITE3
(runner.py says how to add a scenario)"""
import hashlib
import os
import random
import resource
import signal
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from export_files import (OWN_FILES, check_export, errors, manifest, rows_file,  # noqa: E402
                          temporary_files)
from runner import fail, scenario  # noqa: E402


def run(*args, env=None, limit=None, wait=True, seconds=300):
    """lobfetch with ARGS (runner.run's options), no password in the
    environment unless ENV gives one; (status, stderr), or without WAIT the
    process."""
    result = runner.run([lobfetch, *args], env=dict({"LOBFETCH_PASSWORD": None}, **(env or {})),
                        limit=limit, wait=wait, seconds=seconds)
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
    table("nullkey", [("one", b"1"), (None, b"2"), ("three", b"3")])
    status, err = run("-d", "nulls", "-k", "name", "docs.db", "nullkey", "body")
    if status != 1 or set(manifest("nulls", fail)) != {"one", "three"}:
        fail("status %d: %s" % (status, err))
    if errors("nulls") != [("", "the key is NULL")]:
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
    if errors("scripted") != [("short", "the client delivered 3 bytes of a value it gave as 1003"),
                              ("broken", "SQL error 9008 - row failed: its key is marked to fail "
                                         "(fetch)")]:
        fail("errors.tsv %r" % errors("scripted"))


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
                 "lobfetch: missing: %s (key 'O'Brien')" % missing,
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


if __name__ == "__main__":
    lobfetch, scripted_dir, sqlite3_shell = runner.arguments(3)
    runner.main("lobfetch -d")
