#!/usr/bin/env python3
"""lobfetch.exe -d under Wine over the scripted client, one scenario a run.

usage: lobfetch_windows_export_test.py --list
       lobfetch_windows_export_test.py SCENARIO SCRATCH_DIR BIN_DIR WINE_RUN PREFIX ARCH"""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the sources
from export_files import check_export, errors, manifest, rows_file  # noqa: E402

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def run(*args):
    p = subprocess.run([*wine, os.path.join(bin_dir, "lobfetch.exe"), *args],
                       stdin=subprocess.DEVNULL, capture_output=True,
                       env=dict(os.environ, SCRIPTED_ROWS_FILE="rows.bin"))
    return p.returncode, p.stderr.decode("utf-8", "replace").replace("\r", "")


# Keys whose names Windows refuses, each row's value of its own length.
KEYS = ["CON", "nul.txt", "a:b", "x?y", "<t>", "trail.", "trail ", "A", "a", "..\\x", "c:\\d",
        "it's", "tab\there", "k" * 254]
VALUES = {k: bytes((i * 7 + j) % 256 for j in range(1000 + 9000 * i)) for i, k in enumerate(KEYS)}


def write_rows():
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", k.encode("utf-8"), v) for k, v in VALUES.items()] +
                          [(b"f", b"broken", b"x")]))


def hostile_keys_two_at_once_with_a_failing_row():
    write_rows()
    status, err = run("-d", "out", "-k", "name", "-j", "2", "--suffix", ".bin", "DB", "docs",
                      "body")
    if status != 1 or "lobfetch: row 'broken': SQL error 9008 - " not in err or \
            "%d exported, 0 skipped, 1 failed" % len(KEYS) not in err:
        fail("status %d: %s" % (status, err))
    check_export("out", VALUES, "-j 2", fail)
    listed = errors("out")
    if len(listed) != 1 or listed[0][0] != "broken" or \
            not listed[0][1].startswith("SQL error 9008 - "):
        fail("errors.tsv %r" % listed)


def resume_after_a_file_went_missing():
    """--resume exports that one again and skips the rest."""
    write_rows()
    run("-d", "out", "-k", "name", "--suffix", ".bin", "DB", "docs", "body")
    os.remove(os.path.join("out", manifest("out", fail)["CON"][0]))
    status, err = run("-d", "out", "-k", "name", "--resume", "--suffix", ".bin", "DB", "docs",
                      "body")
    if status != 1 or "1 exported, %d skipped, 1 failed" % (len(KEYS) - 1) not in err:
        fail("status %d: %s" % (status, err))
    check_export("out", VALUES, "--resume", fail)


SCENARIOS = [hostile_keys_two_at_once_with_a_failing_row, resume_after_a_file_went_missing]

if sys.argv[1:] == ["--list"]:
    print("\n".join(s.__name__ for s in SCENARIOS))
    sys.exit(0)
name, scratch, bin_dir = sys.argv[1:4]
wine = sys.argv[4:]
scenario = {s.__name__: s for s in SCENARIOS}[name]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
os.chdir(scratch)
scenario()
if failures:
    print("%s: %d failure(s)" % (name, len(failures)), file=sys.stderr)
    sys.exit(1)
print("lobfetch.exe -d under Wine, %s: passed" % name)
