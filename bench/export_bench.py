#!/usr/bin/env python3
"""lobfetch -d over the SQLite client against the sqlite3 shell's own export
of the same rows, and lobfetch -d's memory. Parts:

  speed   2000 rows of 100000 bytes and 20000 of 100, lobfetch -d -j 1 and
          -j 4 against  select writefile('DIR/' || id, body) from t  followed
          by  sync -f DIR  (timed together), and with --no-sync against the
          writefile alone; the best of three, the sides interleaved
  memory  one 400000000-byte value at -j 1: lobfetch's peak resident size
          against the sqlite3 shell's writing the same value, the file checked
          byte for byte; and -j 4 over values up to 1 MiB
  rows    100000 and 1000000 one-byte rows at -j 1 --no-sync: the peak per row

usage: export_bench.py LOBFETCH SQLITE3 SCRATCH_DIR [--quick] [--only PART[,PART]]
  --quick: each part at a tiny scale, once: shows the runs work (the tests'
           smoke run).
Prints one line per run and the ratios; asserts nothing about speed or memory."""
import argparse
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import time

PARTS = ("speed", "memory", "rows")
parser = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("lobfetch")
parser.add_argument("sqlite3_shell")
parser.add_argument("scratch")
parser.add_argument("--quick", action="store_true")
parser.add_argument("--only", default=",".join(PARTS))
args = parser.parse_args()
only = args.only.split(",")
if not only or any(part not in PARTS for part in only):
    parser.error("--only takes %s, comma-separated" % "|".join(PARTS))
lobfetch, sqlite3_shell, scratch, quick = args.lobfetch, args.sqlite3_shell, args.scratch, args.quick
os.makedirs(scratch, exist_ok=True)
MiB = 1 << 20

# Runs a command in a process of its own, whose peak resident size is the
# command's: a process starts with the peak of the one it was forked from,
# here a small interpreter (-S: no site imports) rather than this one, which
# may have held a large value.
MEASURE = r"""
import os, sys, time
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    try:
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        os.execvp(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), time.perf_counter() - start, usage.ru_maxrss * 1024)
"""


def measured(command):
    """(peak resident bytes, wall-clock seconds) of COMMAND."""
    done = subprocess.run([sys.executable, "-S", "-c", MEASURE] + command, check=True,
                          capture_output=True, text=True)
    status, seconds, peak = done.stdout.split()
    if status != "0":
        sys.exit("%s failed (%s): %s" % (command[0], status, done.stderr))
    return int(peak), float(seconds)


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def fresh_folder(path):
    """An empty folder at PATH, the file system synced, so that no run pays
    for what an earlier one, or removing it, left to write."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    run(["sync", "-f", path])


def database(name, rows, size):
    """t(id integer primary key, body blob), ROWS random values of SIZE bytes."""
    path = os.path.join(scratch, name + ".db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("create table t (id integer primary key, body blob)")
    db.execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
               "insert into t select i, randomblob(?) from n", (rows, size))
    db.commit()
    db.close()
    return path


def export(out, db, jobs, sync=True):
    return ([lobfetch, "-q", "-d", out, "-k", "id", "-j", str(jobs)] +
            ([] if sync else ["--no-sync"]) + [db, "t", "body"])


def speed(name, rows, size):
    db = database(name, rows, size)
    out = os.path.join(scratch, name + "-out")
    writefile = [sqlite3_shell, db, "select writefile('%s/' || id, body) from t" % out]
    sides = [("sqlite3 + sync -f", [writefile, ["sync", "-f", out]]),
             ("-j 1", [export(out, db, 1)]),
             ("-j 4", [export(out, db, 4)]),
             ("sqlite3", [writefile]),
             ("--no-sync -j 1", [export(out, db, 1, sync=False)]),
             ("--no-sync -j 4", [export(out, db, 4, sync=False)])]
    best = {}
    rounds = 1 if quick else 3
    for round_ in range(rounds):
        # Each round starts one side later, so that no side always runs
        # after the same one.
        for label, commands in sides[round_:] + sides[:round_]:
            fresh_folder(out)
            start = time.perf_counter()
            for command in commands:
                run(command)
            elapsed = time.perf_counter() - start
            best[label] = min(best.get(label, elapsed), elapsed)
    shutil.rmtree(out)
    os.remove(db)
    # The aims, by run: (rows, size, lobfetch's options) -> the most its ratio may be.
    aims = {(2000, 100000, "-j 4"): 1, (20000, 100, "-j 1"): 3,
            (2000, 100000, "--no-sync -j 1"): 2, (2000, 100000, "--no-sync -j 4"): 1}
    what = "%s: %d rows of %d bytes" % (name, rows, size)
    print("%s: sqlite3 writefile + sync -f %.3f s, sqlite3 writefile %.3f s"
          % (what, best["sqlite3 + sync -f"], best["sqlite3"]))
    for jobs in (1, 4):
        for label, reference in (("-j %d" % jobs, "sqlite3 + sync -f"),
                                 ("--no-sync -j %d" % jobs, "sqlite3")):
            aim = aims.get((rows, size, label))
            print("%s: lobfetch -d %s %.3f s, %.2f x %s%s" % (
                what, label, best[label], best[label] / best[reference], reference,
                "" if aim is None else " (aim: at most %g x)" % aim))


def sha256_of_value(db_path):
    """The SHA-256 and length of row 1's value, read in pieces where Python
    has blob I/O (3.11 on)."""
    db = sqlite3.connect(db_path)
    digest, length = hashlib.sha256(), 0
    if hasattr(db, "blobopen"):
        with db.blobopen("t", "body", 1, readonly=True) as blob:
            while piece := blob.read(16 * MiB):
                digest.update(piece)
                length += len(piece)
    else:
        value = db.execute("select body from t where id = 1").fetchone()[0]
        digest.update(value)
        length = len(value)
    db.close()
    return digest.hexdigest(), length


def sha256_of_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while piece := f.read(16 * MiB):
            digest.update(piece)
    return digest.hexdigest()


def one_large_value():
    size = 4 * MiB if quick else 400000000
    db = database("large-value", 1, size)
    out = os.path.join(scratch, "large-value-out")
    copy = os.path.join(scratch, "large-value-sqlite3")
    floor, _ = measured(["true"])
    shell_peak, shell_seconds = measured(
        [sqlite3_shell, db, "select writefile('%s', body) from t" % copy])
    os.remove(copy)
    fresh_folder(out)
    peak, seconds = measured(export(out, db, 1))
    digest, length = sha256_of_value(db)
    exported = os.path.join(out, "1")
    if os.path.getsize(exported) != length or sha256_of_file(exported) != digest:
        sys.exit("memory: the exported file differs from the value")
    with open(os.path.join(out, "manifest.tsv")) as manifest:
        # After the manifest's form line and its header.
        if manifest.read().splitlines()[2] != "1\t1\t%d\t%s\tno\t" % (length, digest):
            sys.exit("memory: the manifest does not list the value as it is")
    shutil.rmtree(out)
    os.remove(db)
    print("memory: one value of %d bytes at -j 1: lobfetch peak %.1f MiB (%.2f s), sqlite3 "
          "writefile peak %.1f MiB (%.2f s), difference %.1f MiB, bound sqlite3 + 64 MiB; the "
          "file's size and SHA-256 are the value's (a process that runs nothing peaks at "
          "%.1f MiB)" % (size, peak / MiB, seconds, shell_peak / MiB, shell_seconds,
                          (peak - shell_peak) / MiB, floor / MiB))


def mixed_values():
    largest = MiB
    sizes = [largest, 1000, largest // 2, 300000, largest - 1]
    rows = 8 if quick else 200
    path = os.path.join(scratch, "mixed.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("create table t (id integer primary key, body blob)")
    db.executemany("insert into t (body) values (?)",
                   ((os.urandom(sizes[i % len(sizes)]),) for i in range(rows)))
    db.commit()
    db.close()
    out = os.path.join(scratch, "mixed-out")
    fresh_folder(out)
    peak, _ = measured(export(out, path, 4))
    shutil.rmtree(out)
    os.remove(path)
    print("memory: -j 4 over %d values of up to %d bytes: peak %.1f MiB, bound "
          "4 x largest + 64 MiB = %.1f MiB" % (rows, largest, peak / MiB,
                                               (4 * largest + 64 * MiB) / MiB))


def per_row():
    counts = (1000, 10000) if quick else (100000, 1000000)
    peaks = []
    for rows in counts:
        db = database("rows-%d" % rows, rows, 1)
        out = os.path.join(scratch, "rows-out")
        fresh_folder(out)
        peak, seconds = measured(export(out, db, 1, sync=False))
        with open(os.path.join(out, "manifest.tsv"), "rb") as manifest:
            if sum(1 for _ in manifest) != rows + 2:
                sys.exit("rows: the manifest does not list every row")
        shutil.rmtree(out)
        os.remove(db)
        peaks.append(peak)
        print("rows: %d rows of 1 byte at -j 1 --no-sync: peak %.1f MiB, %.2f s"
              % (rows, peak / MiB, seconds))
    print("rows: (peak at %d - peak at %d) / %d = %.1f bytes a row" % (
        counts[1], counts[0], counts[1] - counts[0], (peaks[1] - peaks[0]) / (counts[1] - counts[0])))


if "speed" in only:
    if quick:
        speed("large", 4, 100000)
        speed("small", 20, 100)
    else:
        speed("large", 2000, 100000)
        speed("small", 20000, 100)
if "memory" in only:
    one_large_value()
    mixed_values()
if "rows" in only:
    per_row()
