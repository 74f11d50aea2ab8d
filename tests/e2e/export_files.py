"""What lobfetch -d leaves in its folder, read the way a user's tools would:
manifest.tsv decoded, and each listed file checked against the value it
should hold. Shared by the native and the Windows export tests."""
import hashlib
import os
import re

# A temporary name: the final name, ".~" and ten letters or digits.
TEMPORARY = re.compile(r"\.~[0-9a-z]{10}$")

# The files an export keeps in its folder beside the values' files.
OWN_FILES = {"manifest.tsv", "errors.tsv", "source.tsv", "runs.tsv", "lobfetch.lock", "SHA256SUMS"}

# The first line of a manifest of form 3, before the version that wrote it,
# and its header on the second line; errors.tsv's first line likewise.
FORM_LINE = "# lobfetch manifest 3, lobfetch "
ERRORS_FORM_LINE = "# lobfetch errors 3, lobfetch "
HEADER = "key\tfile\tbytes\tsha256\tnull\tname"

ESCAPES = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}
PIECES = re.compile(r"\\(x[0-9A-F]{2}|.)|[^\\]+", re.S)


def encoding_of(folder):
    """The encoding source.tsv records, None without the file or its line."""
    path = os.path.join(folder, "source.tsv")
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "replace").split("\n")
    return next((line.split("\t")[1] for line in lines if line.startswith("encoding\t")), None)


def unescape(field, encoding="utf-8"):
    """Undoes a field's escapes, read left to right: \\\\, \\t, \\n, \\r,
    and \\xHH for a byte of the database's (a control's, or one of no
    character); the text between is the database's encoding's. Gives the
    bytes as text, undecodable ones as surrogates, as the keys are written."""
    raw = bytearray()
    for m in PIECES.finditer(field):
        escape = m.group(1)
        if escape and escape[0] == "x" and len(escape) == 3:
            raw.append(int(escape[1:], 16))
        else:
            raw += (ESCAPES.get(escape, "\\" + (escape or "")) if escape is not None
                    else m.group(0)).encode(encoding, "surrogateescape")
    return bytes(raw).decode("utf-8", "surrogateescape")


def manifest_rows(folder, fail):
    """The manifest's rows by key (the key's bytes as UTF-8 text, undecodable
    bytes as surrogates): (file, bytes, sha256, null, name), null a bool and
    name the --name value, unescaped. Keys and names are text in the encoding
    source.tsv records."""
    encoding = encoding_of(folder) or "utf-8"
    path = os.path.join(folder, "manifest.tsv")
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").split("\n")
    if not lines[0].startswith(FORM_LINE) or len(lines) < 3 or lines[1] != HEADER or \
            lines[-1] != "":
        fail("%s: first lines %r, last line %r" % (path, lines[:2], lines[-1]))
    rows = {}
    for line in lines[2:-1]:
        key, name, size, digest, null, value = line.split("\t")
        key = unescape(key, encoding)
        if key in rows or null not in ("yes", "no"):
            fail("%s: %r listed twice, or its null neither yes nor no" % (path, key))
        rows[key] = (name, int(size), digest, null == "yes", unescape(value, encoding))
    return rows


def manifest(folder, fail):
    """The manifest's rows by key, as manifest_rows: (file, bytes, sha256)."""
    return {key: row[:3] for key, row in manifest_rows(folder, fail).items()}


def errors(folder, runs=False):
    """errors.tsv's lines after the header, each (key, message), unescaped,
    the key read as the manifest's; the key None where it is NULL (\\N).
    With RUNS, (key, message, run)."""
    encoding = encoding_of(folder) or "utf-8"
    with open(os.path.join(folder, "errors.tsv"), "rb") as f:
        lines = f.read().decode("utf-8", "surrogateescape").replace("\r", "").split("\n")
    assert lines[0].startswith(ERRORS_FORM_LINE) and lines[1] == "key\tmessage\trun" and \
        lines[-1] == "", lines
    rows = [line.split("\t") for line in lines[2:-1]]
    return [(None if key == "\\N" else unescape(key, encoding), unescape(message),
             *[int(run)] * runs)
            for key, message, run in rows]


def temporary_files(folder):
    return [n for n in os.listdir(folder) if TEMPORARY.search(n)]


def fan_out_folder(key):
    """The subfolder --fan-out puts KEY's file in: its SHA-256's first two hex digits."""
    return hashlib.sha256(key.encode("utf-8", "surrogateescape")).hexdigest()[:2]


def files_in(folder, fan_out):
    """FOLDER's entries as the manifest names files; with FAN_OUT each
    subfolder's as "SUB/NAME", a subfolder not named by two hex digits as
    itself so that it shows as owned by no row."""
    found = set()
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if fan_out and os.path.isdir(path) and re.fullmatch(r"[0-9a-f]{2}", entry):
            found |= {entry + "/" + n for n in os.listdir(path)}
        else:
            found.add(entry)
    return found


def check_export(folder, want, what, fail, fan_out=False):
    """Every key of WANT (key -> value bytes) in its own complete file, no
    two names equal where case is ignored, and nothing else in FOLDER. With
    FAN_OUT each file is in its key's subfolder, listed as "SUB/NAME"."""
    rows = manifest(folder, fail)
    if set(rows) != set(want):
        fail("%s: keys %r, want %r" % (what, sorted(rows), sorted(want)))
    names = set()
    for key, (listed, size, digest) in rows.items():
        name = listed
        if fan_out:
            sub, _, name = listed.partition("/")
            if sub != fan_out_folder(key):
                fail("%s: key %r listed as %r, not in %s/" % (what, key, listed,
                                                            fan_out_folder(key)))
        if "/" in name or "\\" in name or name in ("", ".", "..") or name.lower() in names:
            fail("%s: key %r has the name %r" % (what, key, listed))
        names.add(name.lower())
        path = os.path.join(folder, *listed.split("/"))
        data = open(path, "rb").read() if os.path.isfile(path) else None
        value = want.get(key)
        if data != value or size != len(value or b"") or \
                digest != hashlib.sha256(data or b"").hexdigest():
            fail("%s: key %r: file %r differs (%s bytes, listed %d)"
                 % (what, key, listed, None if data is None else len(data), size))
    found = files_in(folder, fan_out)
    temporaries = sorted(n for n in found if TEMPORARY.search(n))
    if temporaries:
        fail("%s: temporary files left: %r" % (what, temporaries))
    others = found - {n for n, _, _ in rows.values()} - OWN_FILES
    if others:
        fail("%s: files no row owns: %r" % (what, sorted(others)))


def manifest_fifos(folder):
    """Replaces FOLDER's manifest.tsv with a FIFO and yields how it is held
    each time: with no writer, then with one that holds it open."""
    fifo = os.path.join(folder, "manifest.tsv")
    os.remove(fifo)
    os.mkfifo(fifo)
    yield "no writer"
    writer = os.open(fifo, os.O_RDWR)
    try:
        yield "held open"
    finally:
        os.close(writer)


def rows_file(rows):
    """The scripted client's rows file: each (tag, key bytes, value bytes)."""
    return b"".join(tag + key + b"\0" + b"%d\0" % len(value) + value for tag, key, value in rows)
