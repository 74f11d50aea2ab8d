#!/usr/bin/env python3
"""lobfetch.exe under Wine against the scripted client built as sqlwntm.dll,
one case a run: a value of several segments with zero bytes, CR/LF and byte
26 inside, byte for byte to a file and to stdout; a client failure and
output that cannot be written, each ending the cursor with sqldis; -o FILE
kept as it was when the fetch or its replacing fails; each DLL missing, no
DLL at all, or one of the other bitness; the connect string with and
without a password, from the environment or typed on a terminal, which no
output shows, and the input ending at the prompt; the installed copy with
the client's folder on PATH; the texts the client gets in its code page.

Each case runs copies in folders of its own, with WINEPATH empty unless the
case sets it: the scripted sqlwntm.dll is taken from beside lobfetch.exe or
from a folder on WINEPATH. The scripted client takes the value from
SCRIPTED_VALUE_FILE and writes the connect string it got to
SCRIPTED_CONNECT_LOG and the cursor it ended to SCRIPTED_DISCONNECT_LOG
(see ScriptedClient.h).

usage: lobfetch_windows_test.py --list
       lobfetch_windows_test.py SCENARIO SCRATCH_DIR BIN_DIR CMAKE BUILD_DIR WINE_RUN PREFIX ARCH
(runner.py says how to add a scenario)"""
import os
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the sources
import runner  # noqa: E402
from export_files import rows_file  # noqa: E402
from runner import fail, scenario  # noqa: E402

ID_5 = ["DB", "documents", "body", "id = 5"]


def find_standin():
    """The scripted sqlwntm.dll: beside lobfetch.exe, or in a folder on
    WINEPATH (Windows paths, ';' between them)."""
    if os.path.exists(os.path.join(bin_dir, "sqlwntm.dll")):
        return os.path.join(bin_dir, "sqlwntm.dll")
    for folder in os.environ.get("WINEPATH", "").split(";"):
        if folder[:2] in ("Z:", "z:"):
            folder = folder[2:].replace("\\", "/")
        elif len(folder) > 1 and folder[1] == ":":
            folder = subprocess.run([*wine, "winepath", "-u", folder], capture_output=True,
                                    text=True).stdout.strip()
        if folder and os.path.exists(os.path.join(folder, "sqlwntm.dll")):
            return os.path.join(folder, "sqlwntm.dll")
    sys.exit("FAIL: no scripted sqlwntm.dll beside lobfetch.exe or on WINEPATH (%r)"
             % os.environ.get("WINEPATH", ""))


def prepare():
    """app/ with lobfetch.exe, lobFetch.dll and the client, and value.bin."""
    global standin
    standin = find_standin()
    for name in ("WINEPATH", "LOBFETCH_PASSWORD", "SCRIPTED_VALUE_FILE", "SCRIPTED_CONNECT_LOG",
                 "SCRIPTED_DISCONNECT_LOG"):
        os.environ.pop(name, None)
    os.mkdir("app")
    for path in (os.path.join(bin_dir, "lobfetch.exe"), os.path.join(bin_dir, "lobFetch.dll"),
                 standin):
        shutil.copy(path, "app")
    # 100000 bytes: four 32767-byte segments' worth, with zero bytes, CR/LF,
    # LF alone and byte 26 throughout and across each segment's edge.
    value = bytearray(i * 7 % 251 for i in range(100000))
    for at in (0, 100, 4095, 4096, 32766, 32767, 32768, 65534, 65535, 99990):
        value[at:at + 6] = b"\0\r\n\x1a\n\0"
    value[-3:] = b"\x1a\r\n"
    with open("value.bin", "wb") as f:
        f.write(value)
    os.environ.update(SCRIPTED_VALUE_FILE="value.bin", SCRIPTED_CONNECT_LOG="connect.txt",
                      SCRIPTED_DISCONNECT_LOG="disconnect.txt")


def run_exe(exe, *args, env=None):
    """EXE with ARGS under Wine: (status, stdout, stderr without the CR of
    Windows' text lines)."""
    status, out, err = runner.run([*wine, exe, *args], env=env)
    return status, out, err.replace("\r", "")


def run(*args, env=None):
    return run_exe("app/lobfetch.exe", *args, env=env)


def has_line(err, start):
    """Whether a line of ERR starts with START."""
    return any(line.startswith(start) for line in err.splitlines())


def text(path):
    """The file's text without its last line ends, None without the file."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace").rstrip("\n")


def value():
    with open("value.bin", "rb") as f:
        return f.read()


def check_disconnected(what):
    """The cursor sqlcnc gave was ended with sqldis."""
    if text("disconnect.txt") != "1":
        fail("%s: the cursor was not ended with sqldis" % what)
    if os.path.exists("disconnect.txt"):
        os.remove("disconnect.txt")


@scenario()
def to_a_file():
    status, out, err = run("-o", "got.bin", *ID_5)
    if status != 0:
        fail("-o: status %d: %s" % (status, err))
    if not os.path.exists("got.bin") or open("got.bin", "rb").read() != value():
        fail("-o: the file differs from the value")
    if out:
        fail("-o: wrote to stdout")
    if err:
        fail("-o: wrote to stderr: %s" % err)
    if text("connect.txt") != "DB":
        fail("connect string %r, want 'DB'" % text("connect.txt"))
    check_disconnected("-o")


@scenario()
def to_standard_output():
    for what, options in (("stdout", []), ("-o -", ["-o", "-"])):
        status, out, _ = run(*options, *ID_5)
        if status != 0 or out != value():
            fail("%s: status %d, %d bytes differ from the value" % (what, status, len(out)))


@scenario()
def max_length():
    status, out, _ = run("--max-length=40000", *ID_5)
    if status != 0 or out != value()[:40000]:
        fail("--max-length=40000: status %d, %d bytes" % (status, len(out)))


@scenario()
def a_length_of_4294967295():
    """The most a client can report: a 32-bit lobfetch.exe refuses it (exit
    2, one line), as it has no room for the value and its zero byte; with
    --max-length it is cut, on both."""
    reported = {"SCRIPTED_REPORTED_LENGTH": "4294967295"}
    if wine[2] == "win32":
        status, out, err = run(*ID_5, env=reported)
        want = "lobfetch: the client reports a value of 4294967295 bytes, more than a 32-bit " \
               "lobfetch can hold (--max-length cuts it)\n"
        if status != 2 or err != want or out:
            fail("length 4294967295: status %d, stderr %r, %d bytes out" % (status, err, len(out)))
        check_disconnected("length 4294967295")
    status, out, err = run("--max-length=40000", *ID_5, env=reported)
    if status != 0 or out != value()[:40000]:
        fail("length 4294967295, --max-length=40000: status %d, %d bytes: %s"
             % (status, len(out), err))


@scenario()
def a_client_failure():
    """No row: exit 1, the library's message, no file."""
    status, _, err = run("-o", "never.bin", *ID_5, env={"SCRIPTED_VALUE_FILE": ""})
    if status != 1:
        fail("client failure: status %d, want 1" % status)
    if err.rstrip("\n") != "SQL error 9003 - scripted error":
        fail("client failure: stderr %r" % err)
    if os.path.exists("never.bin"):
        fail("client failure: the output file was created")
    check_disconnected("client failure")


@scenario()
def output_that_cannot_be_written():
    """Exit 2, and the cursor ended all the same."""
    status, _, err = run("-o", "no/such/dir/x.bin", *ID_5)
    if status != 2 or not has_line(err, "lobfetch: cannot write 'no/such/dir/x.bin'"):
        fail("unwritable output: status %d, %s" % (status, err))
    check_disconnected("unwritable output")


# -o FILE keeps what FILE held until the whole value is written.
def old_file():
    """kept/value.bin, a file -o is to replace, beside kept/folder.bin."""
    os.makedirs("kept/folder.bin")
    with open("kept/value.bin", "w") as f:
        f.write("old content\n")


def alone_in_kept(what):
    if sorted(os.listdir("kept")) != ["folder.bin", "value.bin"]:
        fail("%s: left in the folder: %s" % (what, " ".join(sorted(os.listdir("kept")))))


def kept_as_was(what):
    if text("kept/value.bin") != "old content":
        fail("%s: the old file changed" % what)
    alone_in_kept(what)


@scenario()
def output_kept_when_the_fetch_or_the_replace_fails():
    """A failed fetch, and a replace that fails (FILE a folder), leave it as
    it was with nothing beside it."""
    old_file()
    status, _, _ = run("-o", "kept/value.bin", *ID_5, env={"SCRIPTED_VALUE_FILE": ""})
    if status != 1:
        fail("-o, failed fetch: status %d, want 1" % status)
    kept_as_was("-o, failed fetch")
    status, _, err = run("-o", "kept/folder.bin", *ID_5)
    if status != 2 or err != "lobfetch: 'kept/folder.bin' is a folder\n":
        fail("-o, a folder: status %d, stderr %r" % (status, err))
    if not os.path.isdir("kept/folder.bin"):
        fail("-o, a folder: it is gone")
    kept_as_was("-o, a folder")


@scenario()
def output_replaced_and_a_device_written_to_itself():
    old_file()
    status, _, err = run("-o", "kept/value.bin", *ID_5)
    if status != 0 or open("kept/value.bin", "rb").read() != value():
        fail("-o over a file: status %d, %s" % (status, err))
    alone_in_kept("-o over a file")
    status, _, err = run("-o", "NUL", *ID_5)
    if status != 0 or os.path.exists("NUL"):
        fail("-o NUL: status %d, %s" % (status, err))


def attributes(path):
    """The letters of PATH's attributes that attrib shows (A, H, R, S)."""
    p = subprocess.run([*wine, "cmd", "/c", "attrib", path.replace("/", "\\")],
                       capture_output=True, text=True)
    return set(p.stdout.split(":", 1)[0][:-1].split())


@scenario()
def output_replaced_keeps_its_attributes():
    """A hidden FILE stays hidden (ReplaceFileW), with the new bytes."""
    old_file()
    subprocess.run([*wine, "cmd", "/c", "attrib", "+h", "kept\\value.bin"], capture_output=True)
    if "H" not in attributes("kept/value.bin"):
        fail("attrib +h made no hidden file")
        return
    status, _, err = run("-o", "kept/value.bin", *ID_5)
    if status != 0 or open("kept/value.bin", "rb").read() != value():
        fail("-o over a hidden file: status %d, %s" % (status, err))
    if "H" not in attributes("kept/value.bin"):
        fail("-o over a hidden file: it is no longer hidden: %s"
             % sorted(attributes("kept/value.bin")))
    alone_in_kept("-o over a hidden file")


@scenario()
def output_on_a_drive_relative_path():
    """-o Z:dr.bin is dr.bin in the current folder of drive Z: (this one),
    and -o C:NAME is NAME in C:'s (its root): no file "Z:dr.bin" here."""
    before = set(os.listdir("."))
    status, _, err = run("-o", "Z:dr.bin", *ID_5)
    if status != 0 or not os.path.exists("dr.bin") or open("dr.bin", "rb").read() != value():
        fail("-o Z:dr.bin: status %d, %s" % (status, err))
    if set(os.listdir(".")) - before != {"dr.bin", "connect.txt", "disconnect.txt"}:
        fail("-o Z:dr.bin: made %r" % sorted(set(os.listdir(".")) - before))
    drive_c = subprocess.run([*wine, "winepath", "-u", "C:\\"], capture_output=True,
                             text=True).stdout.strip()
    name = "lobfetch-drive-relative-%d.bin" % os.getpid()
    in_root = os.path.join(drive_c, name)
    with open(in_root, "w") as f:
        f.write("old content\n")
    try:
        status, _, err = run("-o", "C:" + name, *ID_5)
        if status != 0 or open(in_root, "rb").read() != value():
            fail("-o C:%s: status %d, C:\\%s not replaced: %s" % (name, status, name, err))
    finally:
        os.remove(in_root)
    if set(os.listdir(".")) - before != {"dr.bin", "connect.txt", "disconnect.txt"}:
        fail("-o C:%s: made %r here" % (name, sorted(set(os.listdir(".")) - before)))


def printed(out, err):
    return b"Pa55-w0rd" in out or "Pa55-w0rd" in err


@scenario()
def password_from_the_environment():
    """It reaches the client and shows in no output, on success and when
    the connect fails, nor when DATABASE holds it."""
    status, out, err = run("-u", "APPUSER", *ID_5, env={"LOBFETCH_PASSWORD": "Pa55-w0rd"})
    if status != 0 or out != value():
        fail("-u: status %d: %s" % (status, err))
    if text("connect.txt") != "DB/APPUSER/Pa55-w0rd":
        fail("-u with LOBFETCH_PASSWORD: connect string %r" % text("connect.txt"))
    if printed(out, err):
        fail("-u: the password was printed")
    status, out, err = run("-u", "APPUSER", *ID_5, env={"SCRIPTED_VALUE_FILE": "missing.bin",
                                                        "LOBFETCH_PASSWORD": "Pa55-w0rd"})
    if status != 2 or not has_line(err, "lobfetch: cannot connect to 'DB': SQL error 9006"):
        fail("failed connect: status %d, %s" % (status, err))
    if printed(out, err):
        fail("failed connect: the password was printed")
    # Given in DATABASE it is cut from the message, and one line warns.
    status, out, err = run("DB/APPUSER/Pa55-w0rd", *ID_5[1:],
                           env={"SCRIPTED_VALUE_FILE": "missing.bin"})
    if status != 2 or \
            not has_line(err, "lobfetch: cannot connect to 'DB/APPUSER': SQL error 9006") or \
            sum(line.startswith("lobfetch: DATABASE holds a password") for line in
                err.splitlines()) != 1:
        fail("a password in DATABASE: status %d, %s" % (status, err))
    if printed(out, err):
        fail("a password in DATABASE: the password was printed")


@scenario()
def no_password_asked_without_a_terminal():
    status, _, _ = run("-u", "APPUSER", *ID_5)
    if status != 0 or text("connect.txt") != "DB/APPUSER":
        fail("-u without a password: status %d, connect string %r" % (status, text("connect.txt")))


def on_console(typed):
    """lobfetch.exe -u APPUSER -o tty.bin on a terminal (Wine gives the
    program a console on it), given TYPED once asked, or closed given None:
    (status, what the terminal showed)."""
    return runner.on_terminal(["/bin/sh", *wine, "app/lobfetch.exe", "-u", "APPUSER",
                               "-o", "tty.bin", *ID_5], b"Password for APPUSER:", typed)


@scenario()
def password_typed_on_a_console():
    """Asked for, not echoed, and used."""
    status, shown = on_console(b"Typed-Pa55\r")
    if status != 0 or b"Typed-Pa55" in shown:
        fail("password on a terminal: status %s, %r" % (status, shown))
    if text("connect.txt") != "DB/APPUSER/Typed-Pa55" or not os.path.exists("tty.bin") or \
            open("tty.bin", "rb").read() != value():
        fail("password on a terminal: connect string %r" % text("connect.txt"))


@scenario()
def input_ended_at_the_prompt():
    """ReadConsole then fails: exit 2, and no connect."""
    status, shown = on_console(None)
    if status != 2:
        fail("input ended at the prompt: status %s, want 2: %r" % (status, shown))
    if os.path.exists("connect.txt"):
        fail("input ended at the prompt: connected with %r" % text("connect.txt"))
    if os.path.exists("tty.bin"):
        fail("input ended at the prompt: the value was fetched")


def alone(*dlls):
    """alone/ anew with lobfetch.exe and DLLS from app/."""
    shutil.rmtree("alone", ignore_errors=True)
    os.mkdir("alone")
    for name in ("lobfetch.exe", *dlls):
        shutil.copy(os.path.join("app", name), "alone")


@scenario()
def a_dll_missing():
    """Exit 2 and one line naming it and the Windows error."""
    for dll, present, says in (("sqlwntm.dll", "lobFetch.dll",
                                "put the database client's folder on PATH"),
                               ("lobFetch.dll", "sqlwntm.dll", "")):
        alone(present)
        status, out, err = run_exe("alone/lobfetch.exe", *ID_5)
        if status != 2:
            fail("%s missing: status %d, want 2" % (dll, status))
        if len(err.splitlines()) != 1 or \
                not err.startswith("lobfetch: cannot load %s" % dll) or \
                ": Windows error 126: " not in err or says not in err:
            fail("%s missing: stderr %r" % (dll, err))
        if out:
            fail("%s missing: wrote to stdout" % dll)


def other_bitness_dll(path, machine):
    """The headers alone of a DLL for MACHINE, all Windows and lobfetch.exe
    look at before refusing it."""
    wide = machine == 0x8664
    optional = struct.pack("<H", 0x20b if wide else 0x10b) + bytes(0xF0 - 2 if wide else 0xE0 - 2)
    coff = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, len(optional), 0x2022)  # a DLL
    head = b"MZ" + bytes(0x3a) + struct.pack("<I", 0x40) + b"PE\0\0" + coff + optional
    with open(path, "wb") as f:
        f.write(head + bytes(0x200 - len(head)))


@scenario()
def a_dll_that_is_no_dll_or_of_the_other_bitness():
    """Error 193, and a line naming the file tried and saying which it is."""
    bits = int(wine[2][len("win"):])
    other_bits = 96 - bits
    other_machine = 0x8664 if bits == 32 else 0x14c
    folder = "Z:" + os.path.join(os.getcwd(), "alone").replace("/", "\\")
    lobfetch_dll = "lobFetch.dll from lobfetch.exe's folder"
    for dll, make, want in (
            ("sqlwntm.dll", "text", "sqlwntm.dll: Windows error 193: %s\\sqlwntm.dll is not a DLL"
             % folder),
            ("sqlwntm.dll", "other", "sqlwntm.dll: Windows error 193: %s\\sqlwntm.dll is a %d-bit"
             " DLL (a %d-bit lobfetch.exe needs the %d-bit client)"
             % (folder, other_bits, bits, bits)),
            ("lobFetch.dll", "text", "%s: Windows error 193: %s\\lobFetch.dll is not a DLL"
             % (lobfetch_dll, folder)),
            ("lobFetch.dll", "other", "%s: Windows error 193: %s\\lobFetch.dll is a %d-bit DLL"
             " (a %d-bit lobfetch.exe needs the %d-bit lobFetch.dll)"
             % (lobfetch_dll, folder, other_bits, bits, bits))):
        alone("lobFetch.dll", "sqlwntm.dll")
        path = os.path.join("alone", dll)
        if make == "text":
            with open(path, "w") as f:
                f.write("not a DLL\n")
        else:
            other_bitness_dll(path, other_machine)
        status, _, err = run_exe("alone/lobfetch.exe", *ID_5)
        if status != 2 or err.rstrip("\n") != "lobfetch: cannot load " + want:
            fail("%s by %s: status %d, stderr %r, want 'lobfetch: cannot load %s'"
                 % (dll, make, status, err, want))


@scenario()
def a_dll_in_the_current_folder_is_never_loaded():
    """Run from a folder that holds a sqlwntm.dll (a download, a share):
    the client on PATH is taken, and without one the DLL there is not named."""
    alone("lobFetch.dll")
    os.mkdir("plant")
    other_bitness_dll(os.path.join("plant", "sqlwntm.dll"),
                      0x8664 if wine[2] == "win32" else 0x14c)
    os.mkdir("client")
    shutil.copy(standin, "client")
    client_dir = ("Z:" + os.path.join(os.getcwd(), "client")).replace("/", "\\")
    exe = os.path.join(os.getcwd(), "alone", "lobfetch.exe")
    want = value()
    os.chdir("plant")
    try:
        status, out, err = run_exe(exe, *ID_5, env={"WINEPATH": client_dir,
                                                     "SCRIPTED_VALUE_FILE": "../value.bin"})
        if status != 0 or out != want:
            fail("the client on PATH, a DLL in the current folder: status %d, %s"
                 % (status, err))
        status, out, err = run_exe(exe, *ID_5)
        if status != 2 or "plant" in err or \
                "sqlwntm.dll: Windows error 126: the file is missing" not in err:
            fail("no client, a DLL in the current folder: status %d, %s" % (status, err))
    finally:
        os.chdir("..")


@scenario()
def installed_with_the_client_on_path():
    """What the zip holds too: bin/lobfetch.exe beside lobFetch.dll, with
    the client found in a folder on PATH."""
    p = subprocess.run([cmake, "--install", build_dir, "--prefix", os.path.abspath("prefix")],
                       capture_output=True, text=True)
    if p.returncode != 0:
        fail("cmake --install: %s" % "\n".join((p.stdout + p.stderr).splitlines()[-3:]))
        return
    os.mkdir("client")
    shutil.copy(standin, "client")
    client_dir = ("Z:" + os.path.join(os.getcwd(), "client")).replace("/", "\\")
    status, _, err = run_exe("prefix/bin/lobfetch.exe", "-o", "installed.bin", *ID_5,
                             env={"WINEPATH": client_dir})
    if status != 0 or not os.path.exists("installed.bin") or \
            open("installed.bin", "rb").read() != value():
        fail("installed lobfetch.exe, client on PATH: status %d, %s" % (status, err))


@scenario()
def texts_reach_the_client_in_its_code_page():
    """Under en-US, code page 1252: DATABASE and a CONDITION typed in UTF-8
    reach the client in 1252's bytes, so that 'Prüfbericht' selects the row
    of those bytes, not the one of its UTF-8 bytes; a character 1252 cannot
    hold is exit 2 naming the argument, before any connect or folder."""
    with open("rows.bin", "wb") as f:
        f.write(rows_file([(b"k", b"Pr\xfcfbericht", b"the cp1252 row"),
                           (b"k", "Prüfbericht".encode("utf-8"), b"the UTF-8 row")]))
    env = {"SCRIPTED_ROWS_FILE": "rows.bin", "LC_ALL": "C.UTF-8"}
    status, out, err = run("Büro", "documents", "body", "name = 'Prüfbericht'", env=env)
    if status != 0 or out != b"the cp1252 row":
        fail("a CONDITION with ü: status %d, stdout %r: %s" % (status, out, err))
    connected = open("connect.txt", "rb").read() if os.path.exists("connect.txt") else None
    if connected != b"B\xfcro":
        fail("DATABASE Büro: connect string %r, want b'B\\xfcro'" % connected)
    if connected is not None:
        os.remove("connect.txt")
    for args, named in ((ID_5[:3] + ["name = 'Ω'"], "CONDITION"),
                        (["-d", "out", "-k", "名前", *ID_5[:3]], "KEY")):
        status, out, err = run(*args, env=env)
        want = "lobfetch: %s holds a character that the database client's code page 1252 " \
               "cannot hold" % named
        if status != 2 or err.rstrip("\n") != want or out:
            fail("%s: status %d, stderr %r, want %r" % (named, status, err, want))
        if os.path.exists("connect.txt") or os.path.exists("out"):
            fail("%s: connected or made the folder all the same" % named)


if __name__ == "__main__":
    bin_dir, cmake, build_dir, *wine = runner.arguments(6)
    runner.main("lobfetch.exe under Wine (%s)" % wine[2], prepare)
