#!/usr/bin/env python3
"""What a run of -d, --check or --verify shows a log and a program: the
progress lines where standard error is no terminal, the summary as JSON
with --json, and what a stop leaves; over the scripted client, whose reads
can be made slow.

usage: lobfetch_watch_test.py --list
       lobfetch_watch_test.py SCENARIO SCRATCH_DIR LOBFETCH SCRIPTED_CLIENT_DIR SQLITE3
(runner.py says how to add a scenario)"""
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from export_files import OWN_FILES, manifest, rows_file  # noqa: E402
from runner import fail, scenario  # noqa: E402

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "lobfetch.md")

PROGRESS = re.compile(r"lobfetch: (\d+) of (\d+) (rows|files), (\d+) failed, \d+\.\d MB, "
                      r"\d+\.\d MB/s(, \d+:[0-5]\d:[0-5]\d left)?")


def rows(count, failing=()):
    """rows.bin with COUNT rows k000, k001, ..., 100 bytes each, those at
    FAILING marked to fail."""
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"f" if i in failing else b"k", b"k%03d" % i, b"%02d" % i * 50)
                           for i in range(count)]))


def scripted(delay=None, **more):
    """The scripted client's environment for rows.bin, each read DELAY ms
    late, with MORE settings."""
    env = {"LOBFETCH_PASSWORD": None, "LD_LIBRARY_PATH": scripted_dir,
           "SCRIPTED_ROWS_FILE": os.path.abspath("rows.bin")}
    if delay is not None:
        env["SCRIPTED_READ_DELAY_MS"] = str(delay)
    env.update(more)
    return env


def run(*args, env=None, wait=True):
    """lobfetch with ARGS over the scripted client: (status, stdout, stderr),
    or without WAIT the process."""
    return runner.run([lobfetch, *args], env=env or scripted(), wait=wait)


def progress_lines(err):
    """Standard error's progress lines, each as its match."""
    return [m for m in map(PROGRESS.fullmatch, err.splitlines()) if m]


@scenario()
def a_redirected_runs_progress_lines():
    """Standard error to a pipe: with --progress=1 a plain line a second,
    rows done of all, failed, bytes, speed and time left; none within the
    default minute, and none with -q."""
    rows(60, failing={0})
    status, _, err = run("-d", "slow", "-k", "name", "--progress=1", "DB", "docs", "body",
                         env=scripted(delay=60))
    lines = progress_lines(err)
    if status != 1 or len(lines) < 2:
        fail("status %d, %d progress lines: %s" % (status, len(lines), err))
    done = [int(m.group(1)) for m in lines]
    if done != sorted(done) or any(int(m.group(2)) != 60 or m.group(3) != "rows"
                                   for m in lines):
        fail("the lines' counts: %s" % err)
    if any(int(m.group(1)) > 0 and int(m.group(4)) != 1 for m in lines):
        fail("the failed row is not counted: %s" % err)
    if any(int(m.group(1)) < 60 and int(m.group(1)) > 1 and not m.group(5) for m in lines):
        fail("no time left: %s" % err)
    # Every other line is the run's own: the failed row and the summary.
    others = [l for l in err.splitlines() if not PROGRESS.fullmatch(l)]
    if len(others) != 2 or not others[-1].startswith("lobfetch: 59 exported, 0 skipped, 1 failed"):
        fail("the other lines: %r" % others)
    for options in ((), ("-q", "--progress=1")):
        _, _, err = run("-d", "again-%d" % len(options), "-k", "name", *options, "DB", "docs",
                        "body", env=scripted(delay=10))
        if progress_lines(err):
            fail("%r: progress lines: %s" % (options, err))


def documented():
    """Each kind of run's members, as docs/lobfetch.md's tables name them,
    in order: the run's own between status and seconds."""
    text = open(DOCS, encoding="utf-8").read()
    section = text[text.index("### The summary as JSON"):]
    section = section[:section.index("\n## ")]
    tables = {}
    for heading, table in re.findall(r"\n(.*):\n\n\| member \| value \|\n\|---\|---\|\n((?:\|.*\n)+)",
                                     section):
        members = []
        for line in table.splitlines():
            members += re.findall(r"`(\w+)`", line.split("|")[1])
        tables[heading] = members
    common = tables.pop("Every run's")
    runs = {"export": "`-d`'s, between `status` and `seconds`", "check": "`--check`'s",
            "verify": "`--verify`'s"}
    return {run: common[:2] + tables[heading] + common[2:] for run, heading in runs.items()}


def summary(what, status, out, run_kind, members):
    """The one JSON object on OUT, checked for the kind of run, the exit
    STATUS and every documented member in order; its dict, or None."""
    try:
        text = out.decode("ascii")
        value = json.loads(text)
    except (UnicodeDecodeError, ValueError) as e:
        fail("%s: stdout is no JSON object (%s): %r" % (what, e, out))
        return None
    if text.count("\n") != 1 or not text.endswith("\n"):
        fail("%s: not one line: %r" % (what, text))
    if list(value) != members[run_kind]:
        fail("%s: members %r, documented %r" % (what, list(value), members[run_kind]))
        return None
    if value["run"] != run_kind or value["status"] != status:
        fail("%s: run %r, status %r, exit status %d" % (what, value["run"], value["status"],
                                                         status))
    if not isinstance(value["seconds"], float) or value["seconds"] < 0:
        fail("%s: seconds %r" % (what, value["seconds"]))
    return value


SUMMARY = re.compile(r"lobfetch: (\d+) exported, (\d+) skipped, (\d+) failed, (\d+) bytes"
                     r"(?:, (\d+) remain)?, [\d.]+ s(, interrupted)?")


def stderr_summary(err):
    found = [m for m in map(SUMMARY.fullmatch, err.splitlines()) if m]
    return found[-1] if found else None


@scenario()
def json_summaries_parse():
    """--json's object for -d (with failures, resumed, stopped), --check and
    --verify: every documented member, the status the process returns, and
    figures that agree with the summary line; refused with a single fetch."""
    members = documented()
    rows(30, failing={3, 17})
    status, out, err = run("-d", "out", "-k", "name", "--json", "DB", "docs", "body")
    got = summary("-d with failures", status, out, "export", members)
    want = {"rows": 30, "exported": 28, "skipped": 0, "failed": 2, "remaining": 0,
            "bytes": 28 * 100, "resume": True, "stop": None}
    if status != 1 or got and {k: got[k] for k in want} != want:
        fail("-d with failures: status %d, %r: %s" % (status, got, err))
    status, out, err = run("-d", "out", "-k", "name", "--resume", "--json", "DB", "docs", "body")
    got = summary("--resume", status, out, "export", members)
    if got and (got["skipped"], got["exported"], got["failed"]) != (28, 0, 2):
        fail("--resume: %r" % got)
    status, out, err = run("--check", "-k", "name", "-j", "2", "--json", "DB", "docs", "body")
    got = summary("--check with failures", status, out, "check", members)
    want = {"rows": 30, "same": 28, "differ": 0, "failed": 2, "remaining": 0, "stop": None}
    if status != 1 or got and {k: got[k] for k in want} != want:
        fail("--check with failures: status %d, %r: %s" % (status, got, err))

    rows(30)
    status, out, err = run("-d", "whole", "-k", "name", "--json", "DB", "docs", "body")
    got = summary("-d", status, out, "export", members)
    if status != 0 or got and (got["resume"], got["exported"]) != (False, 30):
        fail("-d: status %d, %r: %s" % (status, got, err))
    status, out, err = run("--check", "-k", "name", "--json", "DB", "docs", "body")
    got = summary("--check", status, out, "check", members)
    if status != 0 or got and (got["same"], got["bytes"]) != (30, 3000):
        fail("--check: status %d, %r: %s" % (status, got, err))
    status, out, err = run("--verify", "--json", "whole")
    got = summary("--verify", status, out, "verify", members)
    want = {"files": 30, "whole": 30, "missing": 0, "changed": 0, "unreadable": 0,
            "unlisted": 0, "problems": 0, "remaining": 0, "bytes": 3000}
    if status != 0 or got and {k: got[k] for k in want} != want:
        fail("--verify: status %d, %r: %s" % (status, got, err))
    os.remove(os.path.join("whole", manifest("whole", fail)["k007"][0]))
    open(os.path.join("whole", "stray"), "wb").close()
    status, out, err = run("--verify", "--json", "whole")
    got = summary("--verify of a changed DIR", status, out, "verify", members)
    if status != 1 or got and (got["missing"], got["unlisted"], got["whole"]) != (1, 1, 29):
        fail("--verify of a changed DIR: status %d, %r" % (status, got))

    # Standard output full: the summary is lost, and the run says so.
    with open("/dev/full", "wb") as full:
        p = subprocess.run([lobfetch, "--verify", "--json", "whole"], stdout=full,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           env=runner.environment(scripted()))
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode != 2 or "lobfetch: standard output: cannot write the summary" not in err:
        fail("stdout full: status %d: %s" % (p.returncode, err))

    status, out, err = run("--json", "DB", "docs", "body", "name = 'k001'")
    if status != 2 or out or "--json goes only with -d DIR, --check or --verify" not in err:
        fail("a single fetch: status %d, %r: %s" % (status, out, err))


def files_done(folder):
    try:
        return len([n for n in os.listdir(folder) if n not in OWN_FILES])
    except FileNotFoundError:
        return 0


@scenario()
def a_stops_summary_names_the_rows_that_remain():
    """Ctrl-C partway: the summary line and the JSON say how many rows
    remain, and --resume goes on with just those."""
    rows(200)
    members = documented()
    p = run("-d", "stopped", "-k", "name", "--json", "DB", "docs", "body", env=scripted(delay=20),
            wait=False)
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None and files_done("stopped") < 10:
        time.sleep(0.002)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate()
    err = err.decode("utf-8", "replace")
    line = stderr_summary(err)
    got = summary("stopped", p.returncode, out, "export", members)
    if p.returncode != 130 or not line or not line.group(5) or not line.group(6) or not got:
        fail("status %d, %r: %s" % (p.returncode, got, err))
        return
    exported, remain = int(line.group(1)), int(line.group(5))
    if exported + remain != 200 or (got["exported"], got["remaining"]) != (exported, remain) or \
            got["resume"] is not True or got["stop"] != "interrupted":
        fail("%d exported, %d remain: %r" % (exported, remain, got))
    status, out, err = run("-d", "stopped", "-k", "name", "--resume", "--json", "DB", "docs",
                           "body")
    got = summary("resumed", status, out, "export", members)
    if status != 0 or got and (got["skipped"], got["exported"], got["remaining"]) != \
            (exported, remain, 0):
        fail("--resume: status %d, %r, after %d exported: %s" % (status, got, exported, err))
    if got and " remain" in err:
        fail("a whole run names rows that remain: %s" % err)


if __name__ == "__main__":
    lobfetch, scripted_dir, sqlite3_shell = runner.arguments(3)
    runner.main("lobfetch's progress and summary")
