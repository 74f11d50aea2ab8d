#!/usr/bin/env python3
"""lobfetch over the SQLite client's sqlcnc, one case a run. Its connect
string is DATABASE, DATABASE/USER or DATABASE/USER/PASSWORD: the longest
leading part that names an existing file is the database, and the user and
password after it are not checked. -u with a password from
LOBFETCH_PASSWORD, typed on a terminal without echo, or none, and the input
ending at the prompt, which connects to nothing; no password in any output.
Also "-o -" and a value with a zero byte inside, whole.

usage: lobfetch_connect_test.py --list
       lobfetch_connect_test.py SCENARIO SCRATCH_DIR LOBFETCH DEMO_DB SQLITE3
(runner.py says how to add a scenario)"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from runner import fail, scenario  # noqa: E402

PASSWORD = "Tr0ub4dor-3"
GREETING = ["documents", "body", "name = 'greeting'"]


def run(*args, password=None):
    """lobfetch with ARGS, LOBFETCH_PASSWORD set to PASSWORD or unset;
    (status, stdout, stderr)."""
    return runner.run([lobfetch, *args], env={"LOBFETCH_PASSWORD": password})


def greeting():
    """The greeting's bytes as the sqlite3 shell writes them."""
    subprocess.run([sqlite3_shell, demo_db,
                    "select writefile('want', body) from documents where name = 'greeting'"],
                   stdout=subprocess.DEVNULL, check=True)
    return open("want", "rb").read()


def shows_password(what, out, err):
    if PASSWORD.encode() in out or PASSWORD in err:
        fail("%s: the password was printed" % what)


@scenario()
def password_from_the_environment():
    status, out, err = run("-u", "alice", demo_db, *GREETING, password=PASSWORD)
    if status != 0 or out != greeting():
        fail("-u with LOBFETCH_PASSWORD: status %d: %s" % (status, err))
    shows_password("-u with LOBFETCH_PASSWORD", out, err)


@scenario()
def no_password_asked_without_a_terminal():
    status, out, err = run("-u", "bob", demo_db, *GREETING)
    if status != 0 or out != greeting():
        fail("-u without a password: status %d: %s" % (status, err))


@scenario()
def a_missing_database_with_a_password():
    status, out, err = run("-u", "alice", "missing.db", *GREETING, password=PASSWORD)
    if status != 2 or len(err.splitlines()) != 1 or \
            not err.startswith("lobfetch: cannot connect to 'missing.db': SQL error "):
        fail("-u, missing database: status %d, %s" % (status, err))
    shows_password("-u, missing database", out, err)
    if os.path.exists("missing.db"):
        fail("-u, missing database: it was created")


def on_terminal(typed):
    """lobfetch -u alice -o tty.bin on a terminal, given TYPED once asked:
    (status, what the terminal showed)."""
    return runner.on_terminal([lobfetch, "-u", "alice", "-o", "tty.bin", demo_db, *GREETING],
                              b"Password for alice: ", typed,
                              env={"LOBFETCH_PASSWORD": None}, seconds=30)


@scenario()
def password_typed_on_a_terminal():
    """Asked for, not echoed, and used."""
    status, shown = on_terminal(PASSWORD.encode() + b"\n")
    fetched = open("tty.bin", "rb").read() if os.path.exists("tty.bin") else None
    if status != 0 or fetched != greeting():
        fail("password on a terminal: status %s, %r" % (status, shown))
    if PASSWORD.encode() in shown:
        fail("password on a terminal: it was echoed: %r" % shown)


@scenario()
def input_ended_at_the_prompt():
    """Ctrl-D at once or after some of the password: the line is ended, one
    line says why, and nothing is fetched."""
    for typed in (b"\x04", PASSWORD[:5].encode() + b"\x04\x04"):
        status, shown = on_terminal(typed)
        if status != 2:
            fail("input ended at the prompt (%r): status %s, want 2: %r" % (typed, status, shown))
        if shown.rstrip(b"\n") != b"Password for alice: \r\nlobfetch: no password for alice: " \
                                  b"the input ended at the prompt\r":
            fail("input ended at the prompt (%r): the terminal showed %r" % (typed, shown))
        if os.path.exists("tty.bin"):
            fail("input ended at the prompt (%r): the value was fetched" % typed)


WARNING = "lobfetch: DATABASE holds a password, which other users can read among the " \
          "program's arguments: give -u USER and the password in LOBFETCH_PASSWORD instead"


@scenario()
def a_password_in_database_is_never_recorded_or_printed():
    """DATABASE/USER/PASSWORD reaches the client, but source.tsv, --verify and
    a connect error show DATABASE only up to its user, and one line says the
    password can be read; a path's folders are no user."""
    status, out, err = run("-d", "out", "-k", "name", "-j", "4", demo_db + "/APPUSER/hunter2",
                           "documents", "body")
    source = open(os.path.join("out", "source.tsv"), "rb").read() \
        if os.path.isfile(os.path.join("out", "source.tsv")) else b""
    if status != 0 or b"\ndatabase\t%s/APPUSER\n" % demo_db.encode() not in source or \
            err.count(WARNING) != 1:
        fail("an export: status %d, source.tsv %r: %s" % (status, source, err))
    status, verified, err_verify = run("--verify", "out")
    if status != 0 or "DATABASE '%s/APPUSER'" % demo_db not in err_verify:
        fail("--verify: status %d: %s" % (status, err_verify))
    missing = os.path.join(os.getcwd(), "missing.db")
    status, failed, err_connect = run(missing + "/APPUSER/hunter2", *GREETING)
    if status != 2 or err_connect.splitlines() != \
            [WARNING, "lobfetch: cannot connect to '%s/APPUSER': SQL error 8114 - unable to open "
             "database file" % missing]:
        fail("a connect error: status %d: %s" % (status, err_connect))
    for what, text in (("the export", out + err.encode() + source),
                       ("--verify", verified + err_verify.encode()),
                       ("the connect error", failed + err_connect.encode())):
        if b"hunter2" in text:
            fail("%s shows the password: %r" % (what, text))
    # No password, no warning; an empty one is none.
    for database in (demo_db, demo_db + "/APPUSER", demo_db + "/APPUSER/"):
        status, out, err = run(database, *GREETING)
        if status != 0 or out != greeting() or err:
            fail("%s: status %d: %s" % (database, status, err))


@scenario()
def dash_o_dash_is_standard_output():
    status, out, _ = run("-o", "-", demo_db, *GREETING)
    if status != 0 or out != greeting() or os.path.exists("-"):
        fail("-o -: status %d" % status)


@scenario()
def a_zero_byte_inside():
    """The whole value, byte for byte."""
    status, out, _ = run(demo_db, "documents", "body", "name = 'zero-inside'")
    if status != 0 or out.hex() != "48656c6c6f00576f726c6421":
        fail("zero-inside: status %d, %s" % (status, out.hex()))


@scenario()
def help_names_the_password_and_its_ways():
    """Its lines joined, as wrapping may break a phrase. The manual page
    tells the rest (lobfetch_manual_test.py)."""
    _, out, _ = run("--help")
    text = " ".join(out.decode("utf-8", "replace").split())
    if any(words not in text for words in ("-u USER", "LOBFETCH_PASSWORD", '"-o -"')) or \
            "not reliable" in text:
        fail("--help: %s" % out.decode("utf-8", "replace"))


if __name__ == "__main__":
    lobfetch, demo_db, sqlite3_shell = runner.arguments(3)
    runner.main("lobfetch over sqlcnc")
