#!/usr/bin/env python3
"""lobfetch.exe -d under Wine over the scripted client, one scenario a run.

usage: lobfetch_windows_export_test.py --list
       lobfetch_windows_export_test.py SCENARIO SCRATCH_DIR BIN_DIR WINE_RUN PREFIX ARCH
(runner.py says how to add a scenario)"""
import hashlib
import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from export_files import (check_export, encoding_of, errors, manifest,  # noqa: E402
                          manifest_fifos, rows_file)
from runner import fail, scenario  # noqa: E402


def run(*args, env=None, seconds=300, wait=True):
    """lobfetch.exe with ARGS over the rows of rows.bin (runner.run's
    options); (status, stderr), or without WAIT the process. LC_ALL is
    C.UTF-8, whatever the caller's, unless ENV sets it: Wine then runs in
    en-US, with the ANSI code page 1252 and Unix file names in UTF-8."""
    result = runner.run([*wine, os.path.join(bin_dir, "lobfetch.exe"), *args],
                        env=dict({"LC_ALL": "C.UTF-8"}, **(env or {}),
                                 SCRIPTED_ROWS_FILE="rows.bin"), seconds=seconds, wait=wait)
    return (result[0], result[2].replace("\r", "")) if wait else result


# Keys whose names Windows refuses, each row's value of its own length.
KEYS = ["CON", "nul.txt", "a:b", "x?y", "<t>", "trail.", "trail ", "A", "a", "..\\x", "c:\\d",
        "it's", "tab\there", "k" * 254]
VALUES = {k: bytes((i * 7 + j) % 256 for j in range(1000 + 9000 * i)) for i, k in enumerate(KEYS)}


def write_rows(values=VALUES, failing=True):
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", k.encode("utf-8", "surrogateescape"), v)
                           for k, v in values.items()] +
                          ([(b"f", b"broken", b"x")] if failing else [])))


@scenario()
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


@scenario()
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


@scenario()
def check_both_seek_origins():
    """--check passes over a client that counts from 1; over one that counts
    from 0 it names each value past one segment (32767 bytes) at byte 32767,
    with the cause where the shifted bytes show it, and leaves shorter ones."""
    lengths = [0, 10, 32767, 32768, 40000, 70000]
    values = {"v%d" % n: bytes((j * 13 + n) % 251 for j in range(n)) for n in lengths}
    write_rows(values, failing=False)
    status, err = run("--check", "-k", "name", "-j", "2", "DB", "docs", "body")
    if status != 0 or "checked 6 rows: 6 the same, 0 differ, 0 failed" not in err:
        fail("seek origin 1: status %d: %s" % (status, err))
    status, err = run("--check", "-k", "name", "-j", "2", "DB", "docs", "body",
                      env={"SCRIPTED_SEEK_ORIGIN": "0"})
    if status != 1 or "checked 6 rows: 3 the same, 3 differ, 0 failed" not in err:
        fail("seek origin 0: status %d: %s" % (status, err))
    for n in lengths:
        line = [l for l in err.splitlines() if l.startswith("lobfetch: row 'v%d' " % n)]
        if n <= 32767:
            if line:
                fail("seek origin 0: a value of %d bytes reported: %r" % (n, line))
        # 32768 bytes: the library's second read starts past the end, so
        # there are no shifted bytes to tell the cause by.
        elif len(line) != 1 or "differs: at byte 32767 of %d (the second segment)" % n not in \
                line[0] or (n > 32768 and "count positions from 0" not in line[0]):
            fail("seek origin 0: a value of %d bytes: %r" % (n, line))
    # Without -k, the one row the condition selects.
    status, err = run("--check", "DB", "docs", "body", "name = 'v70000'",
                      env={"SCRIPTED_SEEK_ORIGIN": "0"})
    if status != 1 or "the row differs: at byte 32767 of 70000" not in err or \
            "count positions from 0" not in err:
        fail("one row, seek origin 0: status %d: %s" % (status, err))


def flip_a_byte(path, at):
    """The file at its size with other bytes, which only its SHA-256 tells."""
    with open(path, "r+b") as f:
        f.seek(at)
        byte = f.read(1)[0]
        f.seek(at)
        f.write(bytes([byte ^ 1]))


def verify_lines(err):
    """--verify's lines but one that only names the export's source, the
    summary up to its counts."""
    lines = []
    for line in err.splitlines():
        summary = re.match(r"lobfetch: \d+ files? listed: .*; \d+ not in the manifest", line)
        if summary or "exported from " not in line:
            lines.append(summary.group(0) if summary else line)
    return lines


@scenario()
def verify_names_each_fault_and_resume_mends_them():
    """--verify names a changed, a missing and a stray file; --resume --verify
    refetches the first two and leaves the stray one, which is not its own."""
    write_rows(failing=False)
    run("-d", "out", "-k", "name", "--suffix", ".bin", "DB", "docs", "body")
    status, err = run("--verify", "out")
    if status != 0 or "%d files listed: %d whole" % (len(KEYS), len(KEYS)) not in err:
        fail("a whole export: status %d: %s" % (status, err))
    listed = manifest("out", fail)
    changed, missing = listed["<t>"][0], listed["nul.txt"][0]
    flip_a_byte(os.path.join("out", changed), 36000)
    os.remove(os.path.join("out", missing))
    with open(os.path.join("out", "stray.txt"), "wb") as f:
        f.write(b"not exported")
    status, err = run("--verify", "-j", "2", "out")
    want = ["lobfetch: changed: %s (key '<t>'): not the SHA-256 listed" % changed,
            "lobfetch: missing: %s (key 'nul.txt')" % missing,
            "lobfetch: not in the manifest: stray.txt",
            "lobfetch: %d files listed: %d whole, 1 missing, 1 changed, 0 unreadable; "
            "1 not in the manifest" % (len(KEYS), len(KEYS) - 2)]
    if status != 1 or sorted(verify_lines(err)) != sorted(want):
        fail("after the damage: status %d: %s" % (status, err))
    status, err = run("-d", "out", "-k", "name", "--resume", "--verify", "--suffix", ".bin",
                      "DB", "docs", "body")
    if status != 0 or "2 exported, %d skipped, 0 failed" % (len(KEYS) - 2) not in err:
        fail("--resume --verify: status %d: %s" % (status, err))
    status, err = run("--verify", "out")
    if status != 1 or verify_lines(err) != [
            "lobfetch: not in the manifest: stray.txt",
            "lobfetch: %d files listed: %d whole, 0 missing, 0 changed, 0 unreadable; "
            "1 not in the manifest" % (len(KEYS), len(KEYS))]:
        fail("after --resume --verify: status %d: %s" % (status, err))
    os.remove(os.path.join("out", "stray.txt"))
    check_export("out", VALUES, "--resume --verify", fail)
    status, err = run("--verify", "out")
    if status != 0:
        fail("without the stray file: status %d: %s" % (status, err))


@scenario()
def fan_out_then_resume():
    """Each file in its key's subfolder, the manifest naming it with '/';
    --resume refetches a deleted one into its subfolder."""
    write_rows(failing=False)
    status, err = run("-d", "out", "-k", "name", "--fan-out", "-j", "2", "DB", "docs", "body")
    if status != 0:
        fail("status %d: %s" % (status, err))
    check_export("out", VALUES, "--fan-out", fail, fan_out=True)
    os.remove(os.path.join("out", *manifest("out", fail)["a:b"][0].split("/")))
    status, err = run("-d", "out", "-k", "name", "--fan-out", "--resume", "DB", "docs", "body")
    if status != 0 or "1 exported, %d skipped, 0 failed" % (len(KEYS) - 1) not in err:
        fail("--resume: status %d: %s" % (status, err))
    check_export("out", VALUES, "--fan-out, then --resume", fail, fan_out=True)
    status, err = run("--verify", "out")
    if status != 0:
        fail("--verify: status %d: %s" % (status, err))


# Keys whose names would be one file where case is ignored, and the names
# they get.
CASE_VALUES = {"INV-2024-0001": b"invoice", "A": b"upper", "a": b"lower", "-rf": b"dash"}


def case_names():
    def hashed(key):
        return key + "~" + hashlib.sha256(key.encode()).hexdigest()[:16]
    return {"INV-2024-0001": "INV-2024-0001", "A": hashed("A"), "a": hashed("a"), "-rf": "%2Drf"}


def check_case_names(what):
    check_export("out", CASE_VALUES, what, fail)
    names = {key: name for key, (name, _, _) in manifest("out", fail).items()}
    if names != case_names():
        fail("%s: names %r, want %r" % (what, names, case_names()))


@scenario()
def readable_names_where_case_is_ignored():
    """A and a each end in their key's hash, so that both are files of
    their own on Wine's file system; the others keep their names."""
    write_rows(CASE_VALUES, failing=False)
    status, err = run("-d", "out", "-k", "name", "DB", "docs", "body")
    if status != 0:
        fail("status %d: %s" % (status, err))
    check_case_names("case-equal keys")


@scenario()
def resume_keeps_a_hashed_name():
    """A refetched row whose case twin is skipped still collides with it:
    it keeps its hashed name, and no file of it is left behind."""
    write_rows(CASE_VALUES, failing=False)
    run("-d", "out", "-k", "name", "DB", "docs", "body")
    flip_a_byte(os.path.join("out", manifest("out", fail)["A"][0]), 2)
    status, err = run("-d", "out", "-k", "name", "--resume", "--verify", "DB", "docs", "body")
    if status != 0 or "1 exported, 3 skipped, 0 failed" not in err:
        fail("--resume --verify: status %d: %s" % (status, err))
    check_case_names("A refetched")


SMALL = {"k%d" % i: bytes([i]) * (1000 + i) for i in range(6)}


def export_small(values=SMALL):
    """An export of VALUES into out."""
    write_rows(values, failing=False)
    status, err = run("-d", "out", "-k", "name", "DB", "docs", "body")
    if status != 0:
        fail("the export: status %d: %s" % (status, err))


@scenario()
def keys_the_client_holds_equal_take_their_own_rows():
    """Keys that differ in case alone, where the client's comparison ignores
    case: each exported from its own row, said once; a table that changes
    after the listing: a deleted row fails alone, an inserted one is left."""
    write_rows({"a": b"lower", "A": b"upper", "b": b"b"}, failing=False)
    status, err = run("-d", "out", "-k", "name", "DB", "docs", "body",
                      env={"SCRIPTED_KEY_COMPARE": "nocase"})
    if status != 0 or err.count("keys that the database holds equal to others: ") != 1:
        fail("status %d: %s" % (status, err))
    check_export("out", {"a": b"lower", "A": b"upper", "b": b"b"}, "nocase", fail)
    with open("later.bin", "wb") as f:
        f.write(rows_file([(b"k", b"a", b"lower"), (b"k", b"c", b"inserted")]))
    status, err = run("-d", "changed", "-k", "name", "DB", "docs", "body",
                      env={"SCRIPTED_LATER_ROWS_FILE": "later.bin",
                           "SCRIPTED_LATER_AT": "1"})
    if status != 1 or "row 'b': the key 'b' selects no row" not in err:
        fail("a changed table: status %d: %s" % (status, err))
    check_export("changed", {"a": b"lower"}, "a changed table", fail)


@scenario()
def count_says_what_an_export_would_take():
    """--count lists the keys and asks for the equal ones on two connections
    at once, and makes nothing: keys equal where the client ignores case are
    counted, and keys that stand twice make its exit 1."""
    write_rows({"a": b"lower", "A": b"upper", "b": b"b"}, failing=False)
    before = sorted(os.listdir("."))
    status, err = run("--count", "-k", "name", "DB", "docs", "body",
                      env={"SCRIPTED_KEY_COMPARE": "nocase"})
    for text in ("lobfetch: 3 rows\n", "lobfetch: 0 rows have a NULL key\n",
                 "lobfetch: 0 duplicate keys\n",
                 "lobfetch: 1 key that the database holds equal to others: ",
                 "lobfetch: 3 rows, 3 can be exported, 0 cannot, "):
        if status != 0 or text not in err:
            fail("nocase: status %d, no %r: %s" % (status, text, err))
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", b"x", b"1"), (b"k", b"y", b"2"), (b"k", b"x", b"3")]))
    status, err = run("--count", "-k", "name", "DB", "docs", "body")
    if status != 1 or "lobfetch: 1 duplicate key, in 2 rows: 'x': -d refuses them" not in err \
            or "3 rows, none can be exported while keys stand twice" not in err:
        fail("duplicates: status %d: %s" % (status, err))
    if sorted(os.listdir(".")) != before:
        fail("--count made %r" % sorted(set(os.listdir(".")) - set(before)))


@scenario()
def a_run_in_use_is_refused():
    """While an export runs in DIR, --verify of DIR is refused at once, and
    the export ends whole."""
    values = {"slow-%d" % i: bytes([i]) * 1000 for i in range(12)}
    write_rows(values, failing=False)
    # A read a row, each after 500 ms: some 6 s in all.
    first = run("-d", "out", "-k", "name", "DB", "docs", "body",
                env={"SCRIPTED_READ_DELAY_MS": "500"}, wait=False)
    deadline = time.time() + 120
    while first.poll() is None and time.time() < deadline and \
            not os.path.exists(os.path.join("out", "manifest.tsv")):
        time.sleep(0.1)
    status, err = run("--verify", "out", seconds=120)
    if status != 2 or "is in use by another lobfetch" not in err:
        fail("--verify during the export: status %s: %s" % (status, err))
    _, err = first.communicate(timeout=300)
    if first.returncode != 0:
        fail("the export: status %d: %s" % (first.returncode, err.decode("utf-8", "replace")))
    check_export("out", values, "an export that was in use", fail)


@scenario()
def a_fifo_named_manifest_is_refused():
    """A Unix FIFO as manifest.tsv: no run waits on it, with no writer or
    with one that holds it open."""
    export_small()
    for held in manifest_fifos("out"):
        for args in (("--verify", "out"), ("-d", "out", "-k", "name", "--resume", "DB", "docs",
                                           "body")):
            status, err = run(*args, seconds=60)
            if status != 2:
                fail("%s, %s: status %s (None: no end within 60 s): %s"
                     % (args[0], held, status, err))


@scenario()
def a_listed_file_that_became_a_link():
    """A listed file replaced by a Unix link to a file outside DIR: Wine shows
    the link as the file it names, whose bytes are not the row's, so --verify
    does not pass it; --resume --verify puts the row's file in the link's
    place and never writes through it."""
    export_small()
    path = os.path.join("out", manifest("out", fail)["k1"][0])
    with open("outside.bin", "wb") as f:
        f.write(b"not the row's")
    os.remove(path)
    os.symlink(os.path.abspath("outside.bin"), path)
    status, err = run("--verify", "out")
    if status == 0:
        fail("--verify: status 0: %s" % err)
    status, err = run("-d", "out", "-k", "name", "--resume", "--verify", "DB", "docs", "body")
    with open("outside.bin", "rb") as f:
        outside = f.read()
    if status != 0 or os.path.islink(path) or outside != b"not the row's":
        fail("--resume --verify wrote through the link: status %d: %s" % (status, err))
    check_export("out", SMALL, "after --resume --verify", fail)


def held(raw):
    """A key of the database's bytes RAW as the manifest reads it back (a
    byte that is no UTF-8 as a surrogate), and as write_rows writes it."""
    return raw.decode("utf-8", "surrogateescape")


def windows_path(path):
    """PATH, absolute, as a Windows program is given it: Z:\\ and backslashes."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check_names(folder, want, what):
    """Each key of WANT (key -> file name) named so in the manifest."""
    names = {key: name for key, (name, _, _) in manifest(folder, fail).items()}
    if names != want:
        fail("%s: names %r, want %r" % (what, names, want))


def read(path):
    with open(path, "rb") as f:
        return f.read()


# Keys of 150 bytes and more: a name kept whole, one that fills
# MaxFileNameBytes with the suffix, and two cut to it.
LONG_KEYS = [("long-%d-" % n).ljust(n, "k") for n in (150, 184, 200, 254)]
LONG_VALUES = {k: bytes((i * 11 + j) % 256 for j in range(70000 + 50000 * i))
               for i, k in enumerate(LONG_KEYS)}


@scenario()
def a_path_past_260_characters_with_long_keys():
    """An export, -o, --verify and --resume where DIR, given relative, is
    some 300 characters and each file's path past 450 (Windows' old limit
    is 260); --verify is given DIR as Z:\\...."""
    chain = os.path.join(*("folder-%d-" % i + "x" * 90 for i in range(3)))
    os.makedirs(chain)
    out = os.path.join(chain, "out")
    write_rows(LONG_VALUES, failing=False)
    status, err = run("-d", out, "-k", "name", "--suffix", ".bin", "DB", "docs", "body")
    if status != 0:
        fail("the export: status %d: %s" % (status, err))
    check_export(out, LONG_VALUES, "a long DIR", fail)
    if manifest(out, fail).get(LONG_KEYS[0], ("",))[0] != LONG_KEYS[0] + ".bin":
        fail("the %d-byte key's name was not kept" % len(LONG_KEYS[0]))
    target = os.path.join(chain, "v" * 150 + ".bin")
    status, err = run("-o", target, "DB", "docs", "body", "name = '%s'" % LONG_KEYS[3])
    if status != 0 or not os.path.isfile(target) or read(target) != LONG_VALUES[LONG_KEYS[3]]:
        fail("-o into the long path: status %d: %s" % (status, err))
    status, err = run("--verify", windows_path(out))
    if status != 0 or "4 files listed: 4 whole, 0 missing" not in err:
        fail("--verify: status %d: %s" % (status, err))
    os.remove(os.path.join(out, manifest(out, fail)[LONG_KEYS[2]][0]))
    status, err = run("-d", out, "-k", "name", "--resume", "--suffix", ".bin", "DB", "docs",
                      "body")
    if status != 0 or "1 exported, 3 skipped, 0 failed" not in err:
        fail("--resume: status %d: %s" % (status, err))
    check_export(out, LONG_VALUES, "a long DIR, resumed", fail)


SCRIPT_VALUES = dict(SMALL, big=bytes(i % 253 for i in range(200000)))


@scenario()
def folders_named_in_cyrillic_and_japanese():
    """Under code page 1252, which holds neither script, DIR in Cyrillic and
    in Japanese (with --fan-out), -o into a file named in Cyrillic, --verify
    naming that file and --resume --verify."""
    write_rows(SCRIPT_VALUES, failing=False)
    cyrillic, japanese = "out_Документы", "out_日本"
    status, err = run("-d", cyrillic, "-k", "name", "DB", "docs", "body")
    if status != 0:
        fail("the export into %s: status %d: %s" % (cyrillic, status, err))
    check_export(cyrillic, SCRIPT_VALUES, cyrillic, fail)
    if encoding_of(cyrillic) != "cp1252":
        fail("source.tsv's encoding %r: Wine's ANSI code page is not 1252"
             % encoding_of(cyrillic))
    status, err = run("-d", japanese, "-k", "name", "--fan-out", "DB", "docs", "body")
    if status != 0:
        fail("the export into %s: status %d: %s" % (japanese, status, err))
    check_export(japanese, SCRIPT_VALUES, japanese, fail, fan_out=True)
    report = os.path.join(cyrillic, "Отчёт.bin")
    status, err = run("-o", report, "DB", "docs", "body", "name = 'big'")
    if status != 0 or not os.path.isfile(report) or read(report) != SCRIPT_VALUES["big"]:
        fail("-o %s: status %d: %s" % (report, status, err))
    status, err = run("--verify", cyrillic)
    count = len(SCRIPT_VALUES)
    if status != 1 or "--encoding 'cp1252'" not in err or verify_lines(err) != [
            "lobfetch: not in the manifest: Отчёт.bin",
            "lobfetch: %d files listed: %d whole, 0 missing, 0 changed, 0 unreadable; "
            "1 not in the manifest" % (count, count)]:
        fail("--verify %s: status %d: %s" % (cyrillic, status, err))
    os.remove(report)
    os.remove(os.path.join(japanese, *manifest(japanese, fail)["k2"][0].split("/")))
    status, err = run("-d", japanese, "-k", "name", "--fan-out", "--resume", "--verify", "DB",
                      "docs", "body")
    if status != 0 or "1 exported, %d skipped, 0 failed" % (count - 1) not in err:
        fail("--resume --verify %s: status %d: %s" % (japanese, status, err))
    check_export(japanese, SCRIPT_VALUES, japanese + ", resumed", fail, fan_out=True)


def russian_locale():
    """The environment of a Wine in Russian, ANSI code page 1251: LC_ALL
    ru_RU.UTF-8, compiled here from Debian's locales package, so that Unix
    file names stay UTF-8 with no locale generated on the system."""
    os.makedirs("locales", exist_ok=True)
    made = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", "locales/ru_RU.UTF-8"],
                          capture_output=True, text=True)
    if not os.path.isfile(os.path.join("locales", "ru_RU.UTF-8", "LC_CTYPE")):
        fail("localedef ru_RU.UTF-8 (Debian's locales package): status %d: %s"
             % (made.returncode, made.stderr))
    return {"LC_ALL": "ru_RU.UTF-8", "LOCPATH": os.path.abspath("locales")}


@scenario()
def keys_in_the_ansi_code_page_named_in_their_letters():
    """Keys in the bytes of the ANSI code page, read in it without
    --encoding: under en-US 1252, where 0x80 is the euro sign and 0x81 no
    letter; under Russian 1251, where 0xFC is another letter. A failed
    row's key is shown in those letters too."""
    for russian, code_page, names in (
            (False, "cp1252", {b"Pr\xfcfbericht": "Prüfbericht", b"\xc4rger": "Ärger",
                              b"\x80 Beleg": "€ Beleg", b"x\x81y": "x%81y"}),
            (True, "cp1251", {b"\xc4\xee\xea\xf3\xec\xe5\xed\xf2": "Документ",
                              b"Pr\xfcfbericht": "Prьfbericht"})):
        env = russian_locale() if russian else None
        values = {held(raw): raw * 3 for raw in names}
        write_rows(values, failing=False)
        out = "out_" + code_page
        status, err = run("-d", out, "-k", "name", "DB", "docs", "body", env=env)
        if status != 0:
            fail("%s: status %d: %s" % (code_page, status, err))
            continue
        if encoding_of(out) != code_page:
            fail("%s: source.tsv's encoding is %r" % (code_page, encoding_of(out)))
        check_export(out, values, code_page, fail)
        check_names(out, {held(raw): name for raw, name in names.items()}, code_page)
    # A failed row's key is shown in the code page's letters, on standard
    # error and in errors.tsv, as UTF-8.
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", b"a", b"1"), (b"f", b"Pr\xfcf \x80", b"x")]))
    status, err = run("-d", "out_failed", "-k", "name", "DB", "docs", "body")
    with open(os.path.join("out_failed", "errors.tsv"), "rb") as f:
        keys = [line.split(b"\t")[0] for line in f.read().split(b"\n")[2:-1]]
    if status != 1 or "row 'Prüf €': SQL error 9008" not in err or \
            keys != ["Prüf €".encode("utf-8")]:
        fail("a failed row under 1252: status %d, errors.tsv's keys %r: %s" % (status, keys, err))
    # Windows' own words for a failure come in UTF-8 too, whatever the code page.
    status, err = run("-d", "no/such/folder/out", "-k", "name", "DB", "docs", "body",
                      env=russian_locale())
    try:
        err.encode("utf-8", "strict")
        readable = "Windows error" in err
    except UnicodeEncodeError:
        readable = False
    if status != 2 or not readable:
        fail("a failure under 1251: status %s: %r" % (status, err))


@scenario()
def case_twins_beyond_ascii():
    """Keys in code page 1252 whose letters are equal where Windows ignores
    case (one pair through 0x9F, Ÿ, which Latin-1 lacks) each end in ~ and
    their key's hash; ß has no simple upper case, so Straße and STRASSE are
    no twins."""
    twins = [b"\xc4rger", b"\xe4rger", b"\x9fpsilon", b"\xffpsilon"]
    alone = [b"\xd6l", b"Stra\xdfe", b"STRASSE"]
    values = {held(raw): raw for raw in twins + alone}
    write_rows(values, failing=False)
    status, err = run("-d", "out", "-k", "name", "DB", "docs", "body")
    if status != 0:
        fail("status %d: %s" % (status, err))
    check_export("out", values, "case twins", fail)
    want = {held(raw): raw.decode("cp1252") for raw in alone}
    want.update({held(raw): raw.decode("cp1252") + "~" + hashlib.sha256(raw).hexdigest()[:16]
                 for raw in twins})
    check_names("out", want, "case twins")


@scenario()
def verify_compares_names_as_windows_does():
    """A listed file renamed in case alone is the same file to Windows: whole,
    and not also a file the manifest does not list."""
    export_small()
    os.rename(os.path.join("out", "k1"), os.path.join("out", "K1"))
    status, err = run("--verify", "out")
    if status != 0 or "6 whole" not in err or "not in the manifest: " in err:
        fail("k1 renamed K1: status %d: %s" % (status, err))


@scenario()
def explorers_own_files_are_no_strays():
    """Thumbs.db and desktop.ini, which Explorer makes, in DIR: a new export
    takes the folder, and --verify lists them apart and passes."""
    os.mkdir("out")
    for name in ("Thumbs.db", "desktop.ini"):
        with open(os.path.join("out", name), "wb") as f:
            f.write(b"Explorer's")
    export_small()
    status, err = run("--verify", "out")
    if status != 0 or "Windows' own files, not checked: Thumbs.db and desktop.ini" not in err or \
            "0 not in the manifest" not in err:
        fail("--verify: status %d: %s" % (status, err))


@scenario()
def a_dir_with_a_trailing_space_is_the_folder_windows_makes():
    """-d 'ts ' is the folder ts, as Windows takes the name, for the export,
    --resume and --verify."""
    write_rows(SMALL, failing=False)
    for args in (("-d", "ts ", "-k", "name", "DB", "docs", "body"),
                 ("-d", "ts ", "-k", "name", "--resume", "DB", "docs", "body"),
                 ("--verify", "ts ")):
        status, err = run(*args)
        if status != 0:
            fail("%s: status %d: %s" % (" ".join(args), status, err))
    check_export("ts", SMALL, "-d 'ts '", fail)


def replace_manifest(folder):
    """As sed -i does: a new file with its first lines, renamed over it."""
    path = os.path.join(folder, "manifest.tsv")
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    with open(path + ".new", "wb") as f:
        f.write(b"\n".join(lines[:3]) + b"\n")
    os.replace(path + ".new", path)


@scenario()
def the_manifest_or_the_lock_changed_mid_run_stops_it():
    """The manifest replaced or the lock removed under a run, from outside
    Windows' sharing: the file IDs tell, and the run stops with exit 2."""
    values = {"slow-%d" % i: bytes([i]) * 100 for i in range(40)}
    write_rows(values, failing=False)
    for folder, change, said in (
            ("replaced", replace_manifest, "'replaced\\manifest.tsv' was replaced by another file"),
            ("removed", lambda folder: os.remove(os.path.join(folder, "lobfetch.lock")),
             "'removed\\lobfetch.lock' was removed")):
        # Two reads a row, each after 100 ms: some 8 s in all.
        p = run("-d", folder, "-k", "name", "DB", "docs", "body",
                env={"SCRIPTED_READ_DELAY_MS": "100"}, wait=False)
        deadline = time.time() + 120
        while p.poll() is None and time.time() < deadline and \
                not os.path.exists(os.path.join(folder, "manifest.tsv")):
            time.sleep(0.05)
        time.sleep(0.5)
        if p.poll() is not None:
            fail("%s: the run ended before the change" % folder)
            continue
        change(folder)
        _, err = p.communicate(timeout=300)
        err = err.decode("utf-8", "replace").replace("\r", "")
        if p.returncode != 2 or said not in err:
            fail("%s: status %d: %s" % (folder, p.returncode, err))


@scenario()
def a_logged_runs_progress_lines_and_json_summary():
    """Standard error to a pipe: with --progress=1 a line a second; with
    --json the summary on standard output, one object whose status is the
    exit status."""
    values = {"slow-%d" % i: bytes([i]) * 1000 for i in range(10)}
    write_rows(values)
    # A read a row, each after 400 ms: some 4 s in all.
    status, out, err = runner.run(
        [*wine, os.path.join(bin_dir, "lobfetch.exe"), "-d", "out", "-k", "name",
         "--progress=1", "--json", "DB", "docs", "body"],
        env={"LC_ALL": "C.UTF-8", "SCRIPTED_ROWS_FILE": "rows.bin",
             "SCRIPTED_READ_DELAY_MS": "400"})
    lines = [l for l in err.replace("\r", "").splitlines()
             if re.fullmatch(r"lobfetch: \d+ of 11 rows, [01] failed, \d+\.\d MB, "
                             r"\d+\.\d MB/s(, \d+:\d\d:\d\d left)?", l)]
    try:
        summary = json.loads(out.decode("ascii"))
    except (UnicodeDecodeError, ValueError):
        summary = None
    if status != 1 or len(lines) < 2 or not summary or summary.get("status") != 1 or \
            (summary["exported"], summary["failed"], summary["resume"]) != (10, 1, True):
        fail("status %s, %d progress lines, %r: %s" % (status, len(lines), out, err))


if __name__ == "__main__":
    bin_dir, *wine = runner.arguments(4)
    runner.main("lobfetch.exe -d under Wine")
