#!/usr/bin/env python3
"""lobfetch.exe -d under Wine over the scripted client: keys whose names
Windows refuses, each row's value in its own file; -j 2; a failing row;
--resume after a file went missing.

usage: lobfetch_windows_export_test.py SCRATCH_DIR BIN_DIR WINE_RUN PREFIX ARCH"""
import hashlib
import os
import subprocess
import sys

scratch, bin_dir = sys.argv[1:3]
wine = sys.argv[3:]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def run(*args):
    p = subprocess.run([*wine, os.path.join(bin_dir, "lobfetch.exe"), *args],
                       stdin=subprocess.DEVNULL, capture_output=True,
                       env=dict(os.environ, SCRIPTED_ROWS_FILE="rows.bin"))
    return p.returncode, p.stderr.decode("utf-8", "replace").replace("\r", "")


def manifest(folder):
    lines = open(os.path.join(folder, "manifest.tsv"), "rb").read().decode("latin-1")
    rows = {}
    for line in lines.split("\n")[1:-1]:
        key, name, size, digest = line.split("\t")
        rows[key.replace("\\t", "\t").replace("\\\\", "\\")] = (name, int(size), digest)
    return rows


def check(folder, want, what):
    rows = manifest(folder)
    if set(rows) != set(want):
        fail("%s: keys %r" % (what, sorted(rows)))
    for key, (name, size, digest) in rows.items():
        data = open(os.path.join(folder, name), "rb").read()
        if data != want.get(key) or size != len(data) or digest != hashlib.sha256(data).hexdigest():
            fail("%s: key %r, file %r differs" % (what, key, name))
    left = set(os.listdir(folder)) - {n for n, _, _ in rows.values()} - {"manifest.tsv", "errors.tsv"}
    if left:
        fail("%s: files no row owns: %r" % (what, sorted(left)))


os.makedirs(scratch, exist_ok=True)
os.chdir(scratch)
subprocess.run(["rm", "-rf", "out", "rows.bin"])

keys = ["CON", "nul.txt", "a:b", "x?y", "<t>", "trail.", "trail ", "A", "a", "..\\x", "c:\\d",
        "it's", "tab\there", "k" * 254]
values = {k: bytes((i * 7 + j) % 256 for j in range(1000 + 9000 * i)) for i, k in enumerate(keys)}
with open("rows.bin", "wb") as f:
    for k, v in values.items():
        f.write(b"k" + k.encode("latin-1") + b"\0" + b"%d\0" % len(v) + v)
    f.write(b"f" + b"broken" + b"\0" + b"1\0" + b"x")

status, err = run("-d", "out", "-k", "name", "-j", "2", "--suffix", ".bin", "DB", "docs", "body")
if status != 1 or "lobfetch: row 'broken': SQL error 9008 - " not in err or \
        "%d exported, 0 skipped, 1 failed" % len(keys) not in err:
    fail("-j 2 with a failing row: status %d: %s" % (status, err))
check("out", values, "-j 2")
errors = open("out/errors.tsv", "rb").read().decode().replace("\r", "")
if not errors.startswith("key\tmessage\nbroken\tSQL error 9008 - ") or errors.count("\n") != 2:
    fail("errors.tsv %r" % errors)

# A file gone: --resume exports that one again and skips the rest.
os.remove(os.path.join("out", manifest("out")["CON"][0]))
status, err = run("-d", "out", "-k", "name", "--resume", "--suffix", ".bin", "DB", "docs", "body")
if status != 1 or "1 exported, %d skipped, 1 failed" % (len(keys) - 1) not in err:
    fail("--resume: status %d: %s" % (status, err))
check("out", values, "--resume")

if failures:
    print("%d failure(s)" % len(failures), file=sys.stderr)
    sys.exit(1)
print("lobfetch.exe -d under Wine: all passed")
