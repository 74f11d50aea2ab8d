#!/usr/bin/env python3
"""lobfetch end to end against the demo database, one case a run: every
value compared byte for byte with what the sqlite3 shell writes for it, the
cuts, the failures and the bad arguments, a 20 MB value, and the same fetch
from an installed copy.

usage: lobfetch_e2e_test.py --list
       lobfetch_e2e_test.py SCENARIO SCRATCH_DIR LOBFETCH DEMO_DB SQLITE3 CMAKE BUILD_DIR
(runner.py says how to add a scenario)"""
import os
import re
import resource
import shutil
import stat
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from runner import fail, scenario  # noqa: E402


def run(*args, program=None, env=None, limit=None, **options):
    """lobfetch (or PROGRAM) with ARGS, no password in the environment, and
    runner.run's OPTIONS; (status, stdout, stderr)."""
    return runner.run([program or lobfetch, *args], env=dict(env or {}, LOBFETCH_PASSWORD=None),
                      limit=limit, **options)


def expected(expression, condition, db=None):
    """What the sqlite3 shell's writefile writes for EXPRESSION over the row
    of documents CONDITION selects; nothing for NULL."""
    if os.path.exists("want"):
        os.remove("want")
    subprocess.run([sqlite3_shell, db or demo_db,
                    "select writefile('want', %s) from documents where %s" % (expression,
                                                                               condition)],
                   stdout=subprocess.DEVNULL)
    return open("want", "rb").read() if os.path.exists("want") else b""


@scenario()
def whole_values():
    """At and across 32767 bytes, with a zero byte inside, NULL and empty."""
    for name in ("greeting", "exact-32767", "exact-32768", "text-65535", "large-300000",
                 "zero-inside", "null", "empty"):
        want = expected("body", "name = '%s'" % name)
        status, out, err = run(demo_db, "documents", "body", "name = '%s'" % name)
        if status != 0:
            fail("%s: status %d: %s" % (name, status, err))
        if out != want:
            fail("%s: output differs from sqlite3's (%d bytes, want %d)"
                 % (name, len(out), len(want)))
        if err:
            fail("%s: wrote to stderr: %s" % (name, err))
    if want != b"":
        fail("the empty value is not empty")


@scenario()
def to_a_file():
    """The same bytes, nothing on stdout."""
    want = expected("body", "name = 'large-300000'")
    status, out, _ = run("-o", "large.bin", demo_db, "documents", "body", "name = 'large-300000'")
    if status != 0 or open("large.bin", "rb").read() != want or out:
        fail("-o: status %d, file differs or stdout not empty" % status)


# -o FILE keeps what FILE held until the whole value is written, and keeps
# its permissions when it replaces it.
def old_file():
    """kept/value.bin, a file -o is to replace."""
    os.mkdir("kept")
    with open("kept/value.bin", "w") as f:
        f.write("old content\n")
    os.chmod("kept/value.bin", 0o640)


def alone_in_kept(what, names=("value.bin",)):
    if sorted(os.listdir("kept")) != sorted(names):
        fail("%s: left in the folder: %s" % (what, " ".join(sorted(os.listdir("kept")))))


def kept_as_was(what):
    if open("kept/value.bin").read() != "old content\n":
        fail("%s: the old file changed" % what)
    alone_in_kept(what)


@scenario()
def output_kept_when_the_fetch_or_the_write_fails():
    """A failed fetch, and a write that fails partway (a file-size limit),
    leave FILE as it was with nothing beside it."""
    old_file()
    status, _, _ = run("-o", "kept/value.bin", demo_db, "documents", "body", "name = 'nope'")
    if status != 1:
        fail("-o, failed fetch: status %d, want 1" % status)
    kept_as_was("-o, failed fetch")
    # 100 KiB allowed, 300000 bytes to write.
    status, _, err = run("-o", "kept/value.bin", demo_db, "documents", "body",
                         "name = 'large-300000'", limit=(resource.RLIMIT_FSIZE, 100 * 1024))
    if status != 2 or \
            err.splitlines() != ["lobfetch: cannot write 'kept/value.bin': File too large"]:
        fail("-o, file-size limit: status %d, stderr %r" % (status, err))
    kept_as_was("-o, file-size limit")


@scenario()
def output_replaced_with_its_permissions():
    """A success replaces FILE and keeps its mode; a new file takes the umask's."""
    old_file()
    want = expected("body", "name = 'large-300000'")
    status, _, err = run("-o", "kept/value.bin", demo_db, "documents", "body",
                         "name = 'large-300000'")
    if status != 0 or open("kept/value.bin", "rb").read() != want:
        fail("-o over a file: status %d, %s" % (status, err))
    mode = "%o" % (os.stat("kept/value.bin").st_mode & 0o7777)
    if mode != "640":
        fail("-o over a file: mode %s, want 640" % mode)
    alone_in_kept("-o over a file")
    umask = os.umask(0o027)
    try:
        run("-o", "kept/new.bin", demo_db, "documents", "body", "id = 1")
    finally:
        os.umask(umask)
    mode = "%o" % (os.stat("kept/new.bin").st_mode & 0o7777)
    if mode != "640":
        fail("-o new file under umask 027: mode %s" % mode)


@scenario()
def output_drops_set_id_bits():
    """A set-user-ID and set-group-ID file replaced keeps only its 0777
    bits: the bytes are the database's, the owner whoever ran lobfetch."""
    want = expected("body", "id = 1")
    for user in runner.users():
        folder = runner.folder_for(user, "sd-%s" % (user or "self"))
        tool = os.path.join(folder, "tool")
        shutil.copy("/bin/true", tool)
        if user:
            os.chown(tool, os.stat(folder).st_uid, os.stat(folder).st_gid)
        os.chmod(tool, 0o6755)
        status, _, err = run("-o", tool, demo_db, "documents", "body", "id = 1", user=user)
        mode = os.stat(tool).st_mode & 0o7777
        if status != 0 or open(tool, "rb").read() != want or mode != 0o755:
            fail("-o over a mode-6755 file as %s: status %d, mode %o, want 755: %s"
                 % (user or "this user", status, mode, err))


@scenario()
def a_closed_pipe_ends_nothing_early():
    """With no reader on standard error a fetch still writes its value and
    its status; with none on standard output the value's write fails it
    (2), and no SIGPIPE ends it."""
    want = expected("body", "id = 1")
    for user in runner.users():
        who = user or "this user"
        folder = runner.folder_for(user, "pipe-%s" % (user or "self"))
        for what, args, stream, status_wanted in (
                ("no reader on stderr, -o", ["-o", os.path.join(folder, "v.bin")], "stderr", 0),
                ("no reader on stderr, a failure", ["-o", os.path.join(folder, "x.bin")],
                 "stderr", 1),
                ("no reader on stdout", [], "stdout", 2)):
            condition = "name = 'nope'" if status_wanted == 1 else "id = 1"
            pipe = runner.closed_pipe()
            try:
                status, _, _ = run(*args, demo_db, "documents", "body", condition, user=user,
                                   **{stream: pipe})
            finally:
                os.close(pipe)
            if status != status_wanted:
                fail("%s as %s: status %s, want %d" % (what, who, status, status_wanted))
        if open(os.path.join(folder, "v.bin"), "rb").read() != want:
            fail("no reader on stderr as %s: -o wrote no value" % who)


@scenario()
def output_through_a_link_and_to_a_device():
    """A link is kept and the file it names replaced; a device is written to itself."""
    old_file()
    os.symlink("value.bin", "kept/link.bin")
    want = expected("body", "id = 1")
    status, _, _ = run("-o", "kept/link.bin", demo_db, "documents", "body", "id = 1")
    link = os.path.islink("kept/link.bin")
    if status != 0 or not link or open("kept/value.bin", "rb").read() != want:
        fail("-o through a link: status %d, link kept: %s" % (status, "yes" if link else "no"))
    status, _, err = run("-o", "/dev/null", demo_db, "documents", "body", "id = 1")
    if status != 0 or not stat.S_ISCHR(os.stat("/dev/null").st_mode):
        fail("-o /dev/null: status %d, %s" % (status, err))


@scenario()
def cuts_with_max_length():
    """Below, across and beyond the value's length."""
    for n in (0, 1, 100, 32767, 32768, 40000, 299999, 300000, 1000000):
        want = expected("substr(body, 1, %d)" % n, "name = 'large-300000'")
        status, out, _ = run("--max-length", str(n), demo_db, "documents", "body",
                             "name = 'large-300000'")
        if status != 0 or out != want:
            fail("--max-length %d: status %d, %d bytes, want %d" % (n, status, len(out), len(want)))
    status, out, _ = run("--max-length=40000", demo_db, "documents", "body", "id = 5")
    if status != 0 or len(out) != 40000:
        fail("--max-length=40000")


@scenario()
def failures_the_library_reports():
    """Exit 1, its message, no output file."""
    for message, condition in (
            ("SQL error 1 - no row: the statement has no further row", "name = 'nope'"),
            ("SQL error 8101 - incomplete input", ""),
            ('SQL error 8101 - near "=": syntax error', "id = = 1"),
            ('SQL error 8101 - near "where": syntax error', "where")):
        status, out, err = run("-o", "never.bin", demo_db, "documents", "body", condition)
        if status != 1:
            fail("'%s': status %d, want 1" % (condition, status))
        if err.rstrip("\n") != message:
            fail("'%s': stderr '%s', want '%s'" % (condition, err, message))
        if os.path.exists("never.bin"):
            fail("'%s': the output file was created" % condition)
        if out:
            fail("'%s': wrote to stdout" % condition)
    status, _, err = run(demo_db, "documents", "nope", "id = 1")
    if status != 1 or err.rstrip("\n") != "SQL error 8101 - no such column: nope":
        fail("unknown column: status %d, %s" % (status, err))


def check_usage(what, *args):
    """A local fault: exit 2 and one lobfetch line on stderr; the stderr."""
    status, out, err = run(*args)
    if status != 2:
        fail("%s: status %d, want 2" % (what, status))
    if len(err.splitlines()) != 1 or not err.startswith("lobfetch: "):
        fail("%s: stderr is not one lobfetch line: %s" % (what, err))
    if out:
        fail("%s: wrote to stdout" % what)
    return err


@scenario()
def databases_that_cannot_be_opened():
    missing = os.path.join(os.getcwd(), "missing.db")
    err = check_usage("missing database", missing, "documents", "body", "id = 1")
    if os.path.exists(missing):
        fail("the missing database was created")
    if not re.search("cannot connect to .*unable to open database file", err):
        fail("missing database: %s" % err)
    os.mkdir("adir")
    check_usage("directory as database", "adir", "documents", "body", "id = 1")
    with open("text.db", "w") as f:
        f.write("plain text, and long enough to be looked at as a database header\n")
    err = check_usage("text file as database", "text.db", "documents", "body", "id = 1")
    if "file is not a database" not in err:
        fail("text file: %s" % err)


@scenario()
def bad_arguments():
    where = [demo_db, "documents", "body", "id = 1"]
    os.mkdir("adir")
    for what, args in (
            ("no arguments", []),
            ("three arguments", where[:3]),
            ("five arguments", where + ["extra"]),
            ("max-length not a number", ["--max-length", "abc"] + where),
            ("max-length negative", ["--max-length", "-1"] + where),
            ("max-length too big", ["--max-length", "4294967296"] + where),
            ("max-length empty", ["--max-length="] + where),
            ("max-length without value", where + ["--max-length"]),
            ("-o without file", where + ["-o"]),
            ("unknown option", ["--frobnicate"] + where),
            ("unwritable output", ["-o", "adir/no/such/dir/x"] + where)):
        check_usage(what, *args)
    err = check_usage("a folder as output", "-o", "adir", *where)
    if err != "lobfetch: 'adir' is a folder\n" or not os.path.isdir("adir"):
        fail("a folder as output: %s" % err)


@scenario()
def a_condition_after_double_dash():
    """A condition that starts with '-'."""
    status, out, _ = run(demo_db, "documents", "body", "--", "-id = -1")
    if status != 0 or out.rstrip(b"\n") != "Hello, lobFetch! Grüße — 日本語".encode():
        fail("--: status %d" % status)


@scenario()
def a_condition_that_selects_several_rows():
    """The first row's value, as before, and one line that says so; the same
    status. A condition that selects one row says nothing."""
    want = expected("body", "id = (select min(id) from documents where id > 1)")
    for output in ([], ["-o", "several.bin"]):
        status, out, err = run(*output, demo_db, "documents", "body", "id > 1")
        if output:
            out = open("several.bin", "rb").read()
        if status != 0 or out != want or err != "lobfetch: the condition selects more than " \
                "one row; the first row's value was written\n":
            fail("%s: status %d, %d bytes (want %d), stderr %r"
                 % (" ".join(output) or "stdout", status, len(out), len(want), err))
    status, _, err = run(demo_db, "documents", "body", "id = 2")
    if status != 0 or err:
        fail("one row: status %d, stderr %r" % (status, err))


@scenario()
def help_text():
    status, out, _ = run("--help")
    if status != 0 or not re.search(rb"(?m)^usage: lobfetch", out) or b"Example" not in out or \
            b"zero byte" not in out:
        fail("--help")


@scenario()
def a_20_mb_value():
    """As long columns hold them: random bytes with zero bytes inside, a run
    of them at the start and at a segment's edge to make sure."""
    size = 20000000
    subprocess.run([sqlite3_shell, "large.db",
                    "create table documents(id integer primary key, body blob);"
                    "insert into documents values (1, zeroblob(3) || randomblob(32764) ||"
                    " zeroblob(2) || randomblob(%d - 32769));" % size], check=True)
    want = expected("body", "id = 1", db="large.db")
    if len(want) != size:
        fail("sqlite3 wrote no %d-byte value" % size)
        return
    status, _, err = run("-o", "got.bin", "large.db", "documents", "body", "id = 1")
    if status != 0:
        fail("lobfetch: %s" % err)
        return
    got = open("got.bin", "rb").read()
    if got != want:
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), size))
        fail("the %d-byte value differs: at byte %d of %d" % (size, at + 1, len(got)))
    else:
        for name in ("got.bin", "want", "large.db"):
            os.remove(name)


# Installed: bin/lobfetch loads ../lib's SQLite client and liblobFetch.so.
@scenario(setup=True)
def install():
    p = subprocess.run([cmake, "--install", build_dir, "--prefix", os.path.abspath("prefix")],
                       capture_output=True, text=True)
    if p.returncode != 0:
        fail("cmake --install: %s" % "\n".join((p.stdout + p.stderr).splitlines()[-3:]))


def installed_copy():
    """A copy of the installed tree in this case's folder, prefix/, for the
    case to change: (bin/lobfetch, the folder of liblobFetch.so, the prefix)."""
    shutil.copytree(os.path.join(runner.scratch_of(install), "prefix"), "prefix", symlinks=True)
    prefix = os.path.join(os.getcwd(), "prefix")

    def find(path):
        for folder, _, names in sorted(os.walk(prefix)):
            for name in names:
                if os.path.join(folder, name).endswith(path):
                    return os.path.join(folder, name)
        sys.exit("install: no %s" % path)
    return find("/bin/lobfetch"), os.path.dirname(find("/liblobFetch.so")), prefix


def named_once(what, folder, err):
    if len(re.findall(re.escape(folder) + "[,; ]", err)) != 1:
        fail("%s: %s not named once: %s" % (what, folder, err))


def run_installed(installed):
    return run(demo_db, "documents", "body", "name = 'exact-32768'", program=installed,
               env={"LD_LIBRARY_PATH": None})


@scenario(requires=[install])
def installed_fetches():
    installed, _, _ = installed_copy()
    want = expected("body", "name = 'exact-32768'")
    status, out, err = run_installed(installed)
    if status != 0 or out != want:
        fail("installed lobfetch: %s" % err)


@scenario(requires=[install])
def installed_without_the_client():
    """One line naming each folder it looked in once; a client on
    LD_LIBRARY_PATH is taken."""
    installed, libdir, _ = installed_copy()
    want = expected("body", "name = 'exact-32768'")
    os.mkdir("client")
    shutil.move(os.path.join(libdir, "libsqlwntm.so"), "client")
    what = "installed, without the client"
    status, out, err = run_installed(installed)
    if status != 2:
        fail("%s: status %d, want 2" % (what, status))
    if len(err.splitlines()) != 1 or not re.match(
            "lobfetch: cannot load libsqlwntm.so, the database client: not found in .*; put the "
            "folder that holds it on LD_LIBRARY_PATH$", err):
        fail("%s: stderr '%s'" % (what, err))
    named_once(what, libdir, err)
    if out:
        fail("%s: wrote to stdout" % what)
    status, out, err = run(demo_db, "documents", "body", "name = 'exact-32768'",
                           program=installed,
                           env={"LD_LIBRARY_PATH": os.path.join(os.getcwd(), "client")})
    if status != 0 or out != want:
        fail("installed, the client on LD_LIBRARY_PATH: %s" % err)


@scenario(requires=[install])
def installed_tries_ld_library_path_first():
    """A broken client there is tried, and named."""
    installed, _, _ = installed_copy()
    junk = os.path.join(os.getcwd(), "junk")
    os.mkdir(junk)
    with open(os.path.join(junk, "libsqlwntm.so"), "w") as f:
        f.write("no library\n")
    status, _, err = run(demo_db, "documents", "body", "name = 'exact-32768'", program=installed,
                         env={"LD_LIBRARY_PATH": junk})
    if status != 2 or len(err.splitlines()) != 1 or not err.startswith(
            "lobfetch: cannot load libsqlwntm.so, the database client: %s/libsqlwntm.so: " % junk):
        fail("installed, a broken client on LD_LIBRARY_PATH: %s" % err)


@scenario(requires=[install])
def installed_without_liblobfetch():
    installed, libdir, prefix = installed_copy()
    os.remove(os.path.join(libdir, "liblobFetch.so"))
    what = "installed, without liblobFetch.so"
    status, _, err = run_installed(installed)
    if status != 2 or len(err.splitlines()) != 1 or \
            not err.startswith("lobfetch: cannot load liblobFetch.so: not found in "):
        fail("%s: status %d, stderr '%s'" % (what, status, err))
    for folder in (os.path.dirname(installed), libdir, prefix):
        named_once(what, folder, err)


if __name__ == "__main__":
    lobfetch, demo_db, sqlite3_shell, cmake, build_dir = runner.arguments(5)
    runner.main("lobfetch end to end")
