#!/usr/bin/env python3
"""lobfetch -d's round trips: exports over the SQLite client in its latency
mode (docs/clients.md#the-latency-mode), each call that would cross a
network made to wait a round trip and counted. Parts:

  trips  2000 rows of 10000 bytes and 20000 rows of 100 bytes, at each
         round trip (--rtt), each -j (--jobs) and each rows-a-fetch
         (--fetch-rows, 1 being unbuffered), all --no-sync: rows a second and
         round trips a row, the sqlcnc, key listing and sqldis included
  index  20000 rows of 100 bytes keyed by a column without an index, then
         the same with a unique index on it: the times and their ratio
  count  10^6 text keys (--count-rows) with a unique index and one NULL key,
         empty values: --count's time beside -d's until its keys are listed
         (its line of NULL keys, said once they are) and until it makes DIR,
         its keys checked (the run is then stopped)

With --baseline OTHER_LOBFETCH every run is made by both programs, the
baseline's figures printed as "before" beside this one's as "after". Both
load the SQLite client of CLIENT_DIR, found through LD_LIBRARY_PATH, which
comes before a program's own run path; each finds its own liblobFetch.so.

usage: roundtrip_bench.py LOBFETCH CLIENT_DIR SCRATCH_DIR [--baseline LOBFETCH]
           [--rtt US,...] [--jobs N,...] [--fetch-rows K,...] [--sizes ROWSxBYTES,...]
           [--index-rows N] [--index-rtt US] [--count-rows N] [--repeat N]
           [--only PART[,PART]] [--quick]
  --quick: a tiny run, once, at one round trip: shows the runs work (the
           tests' smoke run).
Prints one table per part; asserts nothing about speed."""
import argparse
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

PARTS = ("trips", "index", "count")


def numbers(text):
    return [int(n) for n in text.split(",") if n]


def sizes(text):
    out = []
    for item in text.split(","):
        rows, _, size = item.partition("x")
        out.append((int(rows), int(size)))
    return out


parser = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("lobfetch")
parser.add_argument("client_dir")
parser.add_argument("scratch")
parser.add_argument("--baseline")
parser.add_argument("--rtt", type=numbers, default=[0, 300, 1000])
parser.add_argument("--jobs", type=numbers, default=[1, 4, 16])
parser.add_argument("--fetch-rows", type=numbers, default=[1, 32])
parser.add_argument("--sizes", type=sizes, default=[(2000, 10000), (20000, 100)])
parser.add_argument("--index-rows", type=int, default=20000)
parser.add_argument("--index-rtt", type=int, default=0)
parser.add_argument("--count-rows", type=int, default=10 ** 6)
parser.add_argument("--repeat", type=int, default=1, help="runs of each, the best taken")
parser.add_argument("--only", default=",".join(PARTS))
parser.add_argument("--quick", action="store_true")
args = parser.parse_args()
only = args.only.split(",")
if not only or any(part not in PARTS for part in only):
    parser.error("--only takes %s, comma-separated" % "|".join(PARTS))
if not os.path.exists(os.path.join(args.client_dir, "libsqlwntm.so")):
    parser.error("no libsqlwntm.so in %s" % args.client_dir)
if args.quick:
    args.rtt, args.jobs, args.fetch_rows = [300], [1, 4], [1, 32]
    args.sizes, args.index_rows, args.repeat = [(40, 10000), (200, 100)], 200, 1
    args.count_rows = 2000
os.makedirs(args.scratch, exist_ok=True)
programs = [("after", args.lobfetch)]
if args.baseline:
    programs.insert(0, ("before", args.baseline))


def database(name, rows, size, key="id", index=None, shuffled=False):
    """t(KEY integer [primary key], body blob), ROWS random values of SIZE
    bytes; the keys 1 to ROWS, in a random order when SHUFFLED. INDEX:
    None (KEY is the rowid), "none" or "unique"."""
    path = os.path.join(args.scratch, name + ".db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    if index is None:
        db.execute("create table t (%s integer primary key, body blob)" % key)
    else:
        db.execute("create table t (%s integer not null, body blob)" % key)
    keys = list(range(1, rows + 1))
    if shuffled:
        random.Random(rows).shuffle(keys)
    db.executemany("insert into t values (?, randomblob(?))", ((k, size) for k in keys))
    if index == "unique":
        db.execute("create unique index t_%s on t(%s)" % (key, key))
    db.commit()
    db.close()
    return path


def export(program, db, rows, key, jobs, rtt, fetch_rows):
    """Seconds and round trips of one `lobfetch -d` of DB, best of --repeat."""
    out = os.path.join(args.scratch, "out")
    trips_file = os.path.join(args.scratch, "trips.txt")
    env = dict(os.environ, LD_LIBRARY_PATH=args.client_dir,
               LOBFETCH_STANDIN_RTT_US=str(rtt),
               LOBFETCH_STANDIN_FETCH_ROWS=str(fetch_rows),
               LOBFETCH_STANDIN_TRIPS_FILE=trips_file)
    best = None
    for _ in range(args.repeat):
        shutil.rmtree(out, ignore_errors=True)
        if os.path.exists(trips_file):
            os.remove(trips_file)
        command = [program, "-q", "-d", out, "-k", key, "-j", str(jobs), "--no-sync",
                   db, "t", "body"]
        start = time.perf_counter()
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr))
        with open(os.path.join(out, "manifest.tsv"), "rb") as manifest:
            if sum(1 for _ in manifest) != rows + 2:  # its form line and header
                sys.exit("%s: the manifest does not list every row" % " ".join(command))
        trips = 0
        with open(trips_file) as lines:
            for line in lines:
                fields = line.split()
                if len(fields) < 2 or fields[0] != "trips":
                    sys.exit("%s: a trips line of another form: %r" % (trips_file, line))
                trips += int(fields[1])
        if best is None or seconds < best[0]:
            best = (seconds, trips)
    shutil.rmtree(out)
    os.remove(trips_file)
    return best


def row(cells, widths):
    return " | ".join(str(c).rjust(w) for c, w in zip(cells, widths))


def trips_part():
    heading = ["rows x bytes", "rtt us", "-j", "rows/fetch"]
    for label, _ in programs:
        heading += ["%s rows/s" % label, "%s trips/row" % label]
    widths = [max(len(h), 10) for h in heading]
    print("trips: lobfetch -d --no-sync over the SQLite client in its latency mode")
    print(row(heading, widths))
    print("-+-".join("-" * w for w in widths))
    for rows, size in args.sizes:
        db = database("trips-%d-%d" % (rows, size), rows, size)
        for rtt in args.rtt:
            for jobs in args.jobs:
                for fetch_rows in args.fetch_rows:
                    cells = ["%d x %d" % (rows, size), rtt, jobs, fetch_rows]
                    for _, program in programs:
                        seconds, trips = export(program, db, rows, "id", jobs, rtt, fetch_rows)
                        cells += ["%.0f" % (rows / seconds), "%.2f" % (trips / rows)]
                    print(row(cells, widths), flush=True)
        os.remove(db)


def index_part():
    rows = args.index_rows
    rtt = args.index_rtt
    jobs = 4
    print("index: %d rows of 100 bytes in a random key order, -j %d --no-sync, rtt %d us:"
          " the key without an index against the key with a unique index" % (rows, jobs, rtt))
    paths = {index: database("index-" + index, rows, 100, key="k", index=index, shuffled=True)
             for index in ("none", "unique")}
    for label, program in programs:
        seconds = {index: export(program, path, rows, "k", jobs, rtt, 1)[0]
                   for index, path in paths.items()}
        print("index: %s: without an index %.3f s, with a unique index %.3f s, ratio %.2f"
              " (aim: at most 2)" % (label, seconds["none"], seconds["unique"],
                                     seconds["none"] / seconds["unique"]), flush=True)
    for path in paths.values():
        os.remove(path)


def count_part():
    rows = args.count_rows
    path = os.path.join(args.scratch, "count.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("create table t (k text, body blob)")
    db.executemany("insert into t values (?, x'')", (("key-%09d" % n,) for n in range(rows)))
    db.execute("insert into t values (null, x'')")
    db.execute("create unique index t_k on t(k)")
    db.commit()
    db.close()
    env = dict(os.environ, LD_LIBRARY_PATH=args.client_dir)
    out = os.path.join(args.scratch, "out")
    print("count: %d keys and a NULL one, a unique index on the key" % rows)
    for label, program in programs:
        count, listing, checked = [], [], []
        for _ in range(args.repeat):
            command = [program, "--count", "-k", "k", path, "t", "body"]
            start = time.perf_counter()
            done = subprocess.run(command, env=env, stderr=subprocess.PIPE, text=True)
            count.append(time.perf_counter() - start)
            if done.returncode != 1 or "1 row has a NULL key" not in done.stderr:
                sys.exit("%s: %d: %s" % (" ".join(command), done.returncode, done.stderr))
            shutil.rmtree(out, ignore_errors=True)
            command = [program, "-q", "-d", out, "-k", "k", "--no-sync", path, "t", "body"]
            said = []

            def read_lines(stream):
                for line in stream:
                    said.append((time.perf_counter(), line))

            start = time.perf_counter()
            export = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
            reader = threading.Thread(target=read_lines, args=(export.stderr,))
            reader.start()
            while not os.path.isdir(out) and export.poll() is None:
                time.sleep(0.0005)
            checked.append(time.perf_counter() - start)
            export.send_signal(signal.SIGTERM)
            export.wait()
            reader.join()
            told = [t for t, line in said if "has a NULL key" in line]
            if not told:
                sys.exit("%s: no line of NULL keys: %s" % (" ".join(command), said))
            listing.append(told[0] - start)
        shutil.rmtree(out, ignore_errors=True)
        print("count: %s: --count %.2f s; -d until its keys are listed %.2f s (ratio %.2f),"
              " until it makes DIR, its keys checked, %.2f s (ratio %.2f; aim: at most 1)"
              % (label, min(count), min(listing), min(count) / min(listing), min(checked),
                 min(count) / min(checked)), flush=True)
    os.remove(path)


if "trips" in only:
    trips_part()
if "index" in only:
    index_part()
if "count" in only:
    count_part()
