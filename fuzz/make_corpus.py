#!/usr/bin/env python3
"""Writes each fuzzer's seed inputs into fuzz/corpus/NAME, for NAME_fuzzer.cpp,
whose opening comment gives the layout of its inputs."""
import hashlib
import os
import struct

# lobFetch_fuzzer: one call of lobFetchColumn against a scripted client.
def case(max_length, value_length, pattern=b"abc", cursor=7, flags=0,
         length_arg=0, step=0, fail_fn=0xFF, fail_nth=0, fail_code=0,
         err_return=0, reads=(), table=b"t", column=b"c", condition=b"1=1",
         err_text=b"boom", fill=0xEE):
    out = struct.pack("<IIBIIBBHhhB", max_length, cursor, flags, length_arg,
                      value_length, step, fail_fn, fail_nth, fail_code,
                      err_return, len(reads))
    for kind, limit, claim in reads:
        out += struct.pack("<BHH", kind, limit, claim)
    for text in (table, column, condition):
        out += bytes([len(text)]) + text
    out += struct.pack("<H", len(err_text)) + err_text
    out += bytes([fill]) + pattern
    return out

LIBRARY = {
    "small": case(100, 40),
    "empty_value": case(10, 0),
    "zero_max": case(0, 50),
    "exact_chunk": case(8192, 8192, pattern=b"x" * 64, step=1),
    "two_segments": case(70000, 70000, pattern=bytes(range(1, 200)), step=3),
    "segment_edge": case(32768, 32768, step=1),
    "short_reads": case(9000, 9000, reads=((1, 1000, 0), (1, 4096, 0), (0, 0, 0))),
    "claims": case(20000, 20000, reads=((2, 100, 5000), (2, 4096, 60000), (1, 7, 0))),
    "with_zeros": case(5000, 5000, pattern=b"ab\0cd"),
    "binary_edges": case(98302, 98302, pattern=b"\0" + bytes(range(1, 256)) * 16 + b"\0",
                         step=7),
    "whole_max_small_value": case(0xFFFFFFF0, 70000, flags=0x40, step=1),
    "reported_above_cap": case(0xFFFFFFFF, 1000, flags=0x50, length_arg=400000),
    "long_texts": case(10, 10, table=b"t" * 200, column=b"c" * 255,
                       condition=b"name = '" + b"x" * 100 + b"'"),
    "long_reported": case(100000, 40000, flags=0x10, length_arg=0xFFFFFFFF),
    "fail_fetch": case(100, 40, fail_fn=2, fail_nth=0, fail_code=-806,
                       err_text=b"no row"),
    "fail_read_full_text": case(9000, 9000, fail_fn=4, fail_nth=1, fail_code=1,
                                err_text=b"e" * 256),
    "fail_seek_silent": case(70000, 70000, flags=0x08, fail_fn=6, fail_nth=0,
                             fail_code=32767),
    "null_texts": case(10, 10, flags=0x07, fail_fn=5, fail_nth=0, fail_code=-1,
                       err_text=b"end\0tail"),
}

# manifest_fuzzer: lines of a manifest, those an export writes and those it
# never does.
DIGEST = hashlib.sha256(b"x").hexdigest().encode()

def line(key, file, size=b"5", digest=DIGEST):
    return key + b"\t" + file + b"\t" + size + b"\t" + digest

def lines(*each, end=b"\n"):
    return b"\n".join(each) + end

HEADER = b"key\tfile\tbytes\tsha256"

MANIFEST = {
    "header_only": lines(HEADER),
    "one_line": lines(HEADER, line(b"1", b"1")),
    "no_newline_at_end": lines(line(b"1", b"1"), end=b""),
    "escaped_key": lines(line(b"a\\tb\\nc\\\\d\\r", b"a%09b%0Ac%5Cd%0D")),
    "control_key": lines(line(b"\\x01\\x7F\\xC2\\x80\\x85", b"%01%7F%C2%80%85")),
    "utf8_key": lines(line("é€😀".encode(), b"%C3%A9%E2%82%AC%F0%9F%98%80")),
    "stray_bytes_key": lines(line(b"\xff\xfe\xc3", b"%FF%FE%C3")),
    "raw_controls_key": lines(line(b"a\x01b", b"a"), line(b"\xc2\x85", b"b"),
                              line(b"\x7f", b"c")),
    "bad_escapes": lines(line(b"\\q", b"a"), line(b"\\x4", b"b"), line(b"\\x4a", b"c"),
                         line(b"\\x41", b"d"), line(b"x\\", b"e"), line(b"\\xC3\\xA9", b"f")),
    "empty_key": lines(line(b"", b"%")),
    "fan_out": lines(line(b"1", b"6b/1"), line(b"2", b"d4/2")),
    "hashed_names": lines(line(b"abc", b"abc~ba7816bf8f01cfea.pdf"),
                          line(b"ABC", b"ABC~b5d4045c3f466fa9.pdf")),
    "escaped_names": lines(line(b"-x", b"%2Dx"), line(b".", b"%2E"), line(b"con", b"%63on")),
    "sizes": lines(line(b"a", b"a", b"0"), line(b"b", b"b", b"9999999999999999999"),
                   line(b"c", b"c", b"18446744073709551615"), line(b"d", b"d", b""),
                   line(b"e", b"e", b"-1"), line(b"f", b"f", b"+5"), line(b"g", b"g", b"5 ")),
    "digests": lines(line(b"a", b"a", digest=DIGEST.upper()), line(b"b", b"b", digest=DIGEST[:63]),
                     line(b"c", b"c", digest=DIGEST + b"0"), line(b"d", b"d", digest=b"0" * 64)),
    "agreeing_twice": lines(line(b"k", b"k"), line(b"k", b"k")),
    "disagreeing": lines(line(b"k", b"k"), line(b"k", b"k", b"6"), line(b"k", b"k")),
    "disagreeing_digest": lines(line(b"k", b"k"), line(b"k", b"k", digest=b"f" * 64)),
    "shared_file": lines(line(b"a", b"x"), line(b"b", b"x"), line(b"c", b"y")),
    "shared_file_case": lines(line(b"abc", b"abc"), line(b"ABC", b"ABC"), line(b"x", b"12/Abc"),
                              line(b"y", b"12/aBC")),
    "own_files": lines(line(b"1", b"manifest.tsv"), line(b"2", b"ERRORS.TSV"),
                       line(b"3", b"Source.tsv"), line(b"4", b"lobfetch.lock"),
                       line(b"5", b"00/manifest.tsv")),
    "outside": lines(*(line(b"%d" % i, f) for i, f in enumerate(
        [b"..", b".", b"../x", b"/x", b"x/", b"a/b/c", b"zz/x", b"3F/x", b"3f/..", b"3f/",
         b"3f//x", b"a b", b"a\\b", b"C:x"]))),
    "fields": lines(b"a\tb\t5", line(b"a", b"a") + b"\t", b"", b"\t\t\t", b"a"),
    "crlf": lines(line(b"a", b"a") + b"\r", line(b"b", b"b")),
    "many": lines(*(line(b"key %d" % i, b"key%%20%d" % i, b"%d" % (i * 1000))
                    for i in range(40, 0, -1))),
}

CORPORA = {"lobFetch": LIBRARY, "manifest": MANIFEST}

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
for fuzzer, seeds in CORPORA.items():
    here = os.path.join(root, fuzzer)
    os.makedirs(here, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
