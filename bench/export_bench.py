#!/usr/bin/env python3
"""lobfetch -d against sqlite3's own export of the same rows, in one run:
  select writefile('DIR/' || id, body) from t
over the SQLite client, and lobfetch -d's peak memory with -j 4.

usage: export_bench.py LOBFETCH SQLITE3 SCRATCH_DIR [--quick]
  --quick: a few small rows, once: shows the runs work (the tests' smoke run).
Prints one line per run and the ratios; asserts nothing about speed."""
import os
import resource
import shutil
import sqlite3
import subprocess
import sys
import time

lobfetch, sqlite3_shell, scratch = sys.argv[1:4]
quick = "--quick" in sys.argv[4:]
os.makedirs(scratch, exist_ok=True)


def database(name, rows, size, sizes=None):
    path = os.path.join(scratch, name + ".db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("create table t (id integer primary key, body blob)")
    db.executemany("insert into t (body) values (?)",
                   ((os.urandom(sizes[i % len(sizes)] if sizes else size),) for i in range(rows)))
    db.commit()
    db.close()
    return path


def timed(command, out_dir):
    """Best of three wall-clock times of COMMAND, each into an empty OUT_DIR."""
    best = None
    for _ in range(1 if quick else 3):
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def compare(name, rows, size):
    db = database(name, rows, size)
    out = os.path.join(scratch, name + "-out")
    reference = timed([sqlite3_shell, db, "select writefile('%s/' || id, body) from t" % out], out)
    print("%s: %d rows of %d bytes: sqlite3 writefile %.3f s" % (name, rows, size, reference))
    for jobs in (1, 4):
        seconds = timed([lobfetch, "-q", "-d", out, "-k", "id", "-j", str(jobs), db, "t", "body"],
                        out)
        print("%s: lobfetch -d -j %d %.3f s, %.2f x sqlite3" % (name, jobs, seconds,
                                                              seconds / reference))


def peak_memory():
    largest = 1 << 20
    db = database("memory", 8 if quick else 200, 0,
                  sizes=[largest, 1000, largest // 2, 300000, largest - 1])
    out = os.path.join(scratch, "memory-out")
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run([lobfetch, "-q", "-d", out, "-k", "id", "-j", "4", db, "t", "body"],
                   check=True, stderr=subprocess.DEVNULL)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    bound = 4 * largest + 64 * (1 << 20)
    print("memory: lobfetch -d -j 4 over values up to %d bytes: peak %.1f MiB, bound "
          "4 x largest + 64 MiB = %.1f MiB" % (largest, peak / 2**20, bound / 2**20))


# First, while no other child has run: the peak is the largest of them all.
peak_memory()
if quick:
    compare("large", 4, 100000)
    compare("small", 20, 100)
else:
    compare("large", 2000, 100000)
    compare("small", 20000, 100)
