#!/usr/bin/env python3
"""lobfetch -d's system calls, logged by the preloaded sync_trace library:
every file the manifest lists was named, then synced, before its line was
written, and the manifest synced after its last line; errors.tsv, SHA256SUMS
and the manifest's first lines are synced before they are named. With --no-sync
nothing is synced, and still no line is written before its file is named.

usage: lobfetch_durability_test.py SCRATCH_DIR LOBFETCH SYNC_TRACE_LIBRARY"""
import collections
import os
import random
import sqlite3
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import runner  # noqa: E402
from export_files import check_export, manifest  # noqa: E402
from runner import fail  # noqa: E402


SYNCS = {"fsync", "fdatasync", "syncfs", "sync"}
NAMINGS = {"linkat", "rename"}
ROWS = 400
Event = collections.namedtuple("Event", "kind begin end result dev ino path data")


def database():
    """docs.db's docs(name, body): ROWS values, every fourth about 100 KB, the
    others up to 2000 bytes, one empty and one NULL; by key."""
    rng = random.Random(5)
    values = {}
    for i in range(ROWS):
        size = rng.randrange(90000, 110000) if i % 4 == 0 else rng.randrange(1, 2000)
        values["k%04d" % i] = rng.randbytes(size)
    values["k0001"], values["k0002"] = b"", None
    db = sqlite3.connect("docs.db")
    db.execute("create table docs (name text, body blob)")
    db.executemany("insert into docs values (?, ?)", list(values.items()))
    db.commit()
    return {k: v or b"" for k, v in values.items()}


def read_log(path):
    """The events, and whether the process ended through exit."""
    events, exited = [], False
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "surrogateescape").splitlines():
            if line == "exit":
                exited = True
                continue
            kind, begin, end, result, dev, ino, name, *data = line.split("\t")
            events.append(Event(kind, int(begin), int(end), int(result), int(dev), int(ino),
                                os.path.normpath(name), bytes.fromhex(data[0]) if data else None))
    return events, exited


def written_lines(writes, what):
    """The manifest's lines as written, each with the begin ticket of the
    write that started it."""
    lines, partial, started = [], b"", None
    for w in sorted(writes, key=lambda e: e.begin):
        chunk = w.data
        while chunk:
            if not partial:
                started = w.begin
            cut = chunk.find(b"\n")
            if cut < 0:
                partial += chunk
                break
            lines.append((partial + chunk[:cut], started))
            partial, chunk = b"", chunk[cut + 1:]
    if partial:
        fail("%s: the manifest's last write ends in the middle of a line" % what)
    return lines


def covers(sync, named):
    """Whether the sync makes the file `named` gave a name durable."""
    return sync.result == 0 and (
        sync.kind == "sync" or
        (sync.kind == "syncfs" and sync.dev == named.dev) or
        (sync.kind in ("fsync", "fdatasync") and (sync.dev, sync.ino) == (named.dev, named.ino)))


def last_naming(events, path, before):
    """The last naming of PATH that started before the ticket BEFORE."""
    named = [e for e in events if e.kind in NAMINGS and e.path == path and e.begin < before]
    return max(named, key=lambda e: e.end) if named else None


def check_trace(folder, events, synced, naming, what):
    """What the log shows of the export into FOLDER."""
    folder = os.path.abspath(folder)
    path = os.path.join(folder, "manifest.tsv")
    writes = [e for e in events if e.kind == "write" and e.path == path]
    lines = written_lines(writes, what)
    with open(path, "rb") as f:
        # After the form line and the header, which are written anew, not appended.
        if f.read().split(b"\n")[2:-1] != [line for line, _ in lines]:
            fail("%s: the manifest is not the lines the trace shows written" % what)
    syncs = [e for e in events if e.kind in SYNCS]
    for line, started in lines:
        name = os.path.join(folder, line.split(b"\t")[1].decode())
        named = last_naming(events, name, started)
        if named is None or named.result != 0 or named.end > started:
            fail("%s: %s listed before it was named" % (what, name))
            continue
        if named.kind != naming:
            fail("%s: %s named by %s, not %s" % (what, name, named.kind, naming))
        if named.ino != os.stat(name).st_ino:
            fail("%s: %s is not the file that was named" % (what, name))
        if synced and not any(covers(s, named) and named.end < s.begin and s.end < started
                              for s in syncs):
            fail("%s: %s listed with no sync between its naming and its line" % (what, name))
    if not synced:
        if syncs:
            fail("%s: synced %s" % (what, sorted({s.kind for s in syncs})))
        return
    # The manifest's end on the disk before the process ends.
    last = max(writes, key=lambda e: e.end)
    manifest_id = (os.stat(path).st_dev, os.stat(path).st_ino)
    if not any(s.kind in ("fsync", "fdatasync") and s.result == 0 and
               (s.dev, s.ino) == manifest_id and s.begin > last.end for s in syncs):
        fail("%s: no sync of the manifest after its last write" % what)
    # The manifest's header, errors.tsv and SHA256SUMS, each whole before it
    # has its name.
    for name in ("manifest.tsv", "errors.tsv", "SHA256SUMS"):
        named = last_naming(events, os.path.join(folder, name), float("inf"))
        if named is None or not any(s.kind == "fsync" and covers(s, named) and
                                    s.end < named.begin for s in syncs):
            fail("%s: %s named before it was synced" % (what, name))
    batches = sum(1 for s in syncs if s.kind == "syncfs")
    if batches < 2:
        fail("%s: %d batch(es), the run was meant to span several" % (what, batches))
    return batches


# Each run: what it is, lobfetch's options, what the shim does to it, and how
# the files are named. The syncing runs sleep before each naming, so that
# files are named while a batch is synced and the export spans more batches
# than one.
RUNS = [
    ("-j 1", ["-j", "1"], {}, "linkat"),
    ("-j 4", ["-j", "4"], {}, "linkat"),
    ("-j 4 without O_TMPFILE", ["-j", "4"], {"SYNC_TRACE_NO_TMPFILE": "1"}, "rename"),
    ("-j 4 --no-sync", ["-j", "4", "--no-sync"], {}, "linkat"),
    ("-j 1 --no-sync without O_TMPFILE", ["-j", "1", "--no-sync"],
     {"SYNC_TRACE_NO_TMPFILE": "1"}, "rename"),
]

scratch, lobfetch, shim = sys.argv[1:4]
lobfetch, shim = os.path.abspath(lobfetch), os.path.abspath(shim)
runner.fresh(scratch)
want = database()
for number, (what, options, shim_env, naming) in enumerate(RUNS):
    folder, log = "out%d" % number, "trace%d.log" % number
    synced = "--no-sync" not in options
    env = dict(os.environ, LD_PRELOAD=shim, SYNC_TRACE_LOG=os.path.abspath(log), **shim_env)
    if synced:
        jobs = int(options[options.index("-j") + 1])
        env["SYNC_TRACE_NAME_DELAY_US"] = str(2500000 * jobs // ROWS)
    p = subprocess.run([lobfetch, "-d", folder, "-k", "name", *options, "docs.db", "docs", "body"],
                       stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=300)
    if p.returncode != 0:
        fail("%s: status %d: %s" % (what, p.returncode, p.stderr.decode("utf-8", "replace")))
        continue
    check_export(folder, want, what, fail)
    events, exited = read_log(log)
    if not exited:
        fail("%s: the trace has no end" % what)
    batches = check_trace(folder, events, synced, naming, what)
    print("%s: %d files listed%s" % (what, len(manifest(folder, fail)),
                                     ", %d batches" % batches if batches else ""))

# -o FILE keeps FILE whole: a close that fails once the new file has its
# name (an unnamed file's, named with linkat) is reported, and FILE stays the
# new file, never removed.
target = os.path.abspath("value.bin")
with open(target, "wb") as f:
    f.write(b"old")
p = subprocess.run([lobfetch, "-o", target, "docs.db", "docs", "body", "name = 'k0003'"],
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                   env=dict(os.environ, LD_PRELOAD=shim, SYNC_TRACE_FAIL_CLOSE=target))
err = p.stderr.decode("utf-8", "replace")
held = open(target, "rb").read() if os.path.exists(target) else None
if p.returncode != 2 or "cannot write '%s'" % target not in err or held != want["k0003"]:
    fail("-o, its close failing: status %d, FILE %s: %s"
         % (p.returncode, "gone" if held is None else "of %d bytes" % len(held), err))
runner.finish("lobfetch -d durability")
