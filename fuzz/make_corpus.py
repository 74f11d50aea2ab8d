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

def line2(key, file, size=b"5", digest=DIGEST, null=b"no", name=b""):
    """A line of the manifest's second form: a NULL value told from an empty
    one, and the row's --name value."""
    return line(key, file, size, digest) + b"\t" + null + b"\t" + name

EMPTY = hashlib.sha256(b"").hexdigest().encode()

def lines(*each, end=b"\n"):
    return b"\n".join(each) + end

HEADER = b"key\tfile\tbytes\tsha256"

MANIFEST = {
    "header_only": lines(HEADER),
    # A byte count no export writes, once taken.
    "leading_zero_bytes": lines(line(b"key", b"key", size=b"007")),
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
    # The second form; the fuzzer reads every input in both.
    "form_two": lines(line2(b"a", b"a"), line2(b"n", b"n", b"0", EMPTY, b"yes", b"n.pdf"),
                      line2(b"e", b"e", b"0", EMPTY), line2(b"t", b"t", name=b"a\\tb")),
    "form_two_null_forged": lines(line2(b"a", b"a", null=b"yes"),
                                  line2(b"b", b"b", b"0", DIGEST, b"yes"),
                                  line2(b"c", b"c", b"0", EMPTY, b"YES"),
                                  line2(b"d", b"d", name=b"\\q"), line2(b"e", b"e") + b"\t"),
    "form_two_disagreeing": lines(line2(b"k", b"k", b"0", EMPTY, b"yes"),
                                  line2(b"k", b"k", b"0", EMPTY, b"no"),
                                  line2(b"j", b"j", name=b"x"), line2(b"j", b"j", name=b"y")),
    # Form three's keys as text, read in UTF-8 and in cp932: a character,
    # bytes of none, a character's bytes spelled out, one of two forms.
    "form_three_text": lines(line2("\u8868\u793a".encode(), b"a"), line2(b"\\x95", b"b"),
                             line2(b"\\x95\\x5C", b"c"), line2("\u7e8a".encode(), b"d"),
                             line2(b"\\xED\\x40", b"e"), line2("\u00e9".encode(), b"f",
                                                                 name="\u8868.pdf".encode())),
    "many": lines(*(line(b"key %d" % i, b"key%%20%d" % i, b"%d" % (i * 1000))
                    for i in range(40, 0, -1))),
}

# names_fuzzer: an export's rows, with its --name, --fan-out and --suffix.
NAME, FAN_OUT, CUT_LONG_NAMES = 1, 2, 0x80

def suffix(index):
    return index << 2

def taken(count):
    return count << 5

def rows(flags, *records, sep=b"\n", name_sep=b"\t"):
    return bytes([flags]) + sep + name_sep + sep.join(records)

NAMES = {
    "keys": rows(0, b"1", b"2", b"abc", b"a_b-c.d"),
    # A name cut to fit that once ended in its name's hash, as another row
    # named by this one's key ends in that key's: with --name and the longest
    # suffix, row c is named by row one's key.
    "cut_name_meets_hashed": rows(0x1d, b"a" * 40 + b"y\t" + b"a" * 40 + b"x",
                                  b"b\t" + b"a" * 40 + b"x", b"c\t" + b"a" * 40 + b"y"),
    "case_collision": rows(0, b"abc", b"ABC", b"Abc", b"abd"),
    "blanks_and_separators": rows(0, b"a b", b"a/b", b"a\\b", b"a:b", b"100%", b"x~y", b"q?*",
                                  b"<>|\"", b" lead", b"trail "),
    "controls": rows(0, b"tab\there", b"new\nline", b"\x00", b"\x7f", b"\xc2\x85",
                     sep=b"\x01", name_sep=b"\x02"),
    "dots_and_dashes": rows(0, b".", b"..", b"...", b"-", b"-rf", b".hidden", b"end.", b"\t"),
    "devices": rows(0, b"con", b"NUL.txt", b"com1", b"LPT9.log", b"aux.", b"prn", b"com", b"lpt10"),
    "own_files": rows(suffix(2), b"manifest", b"errors", b"source", b"MANIFEST.tsv"),
    "own_files_by_name": rows(NAME | suffix(3), b"1\tlobfetch", b"2\tmanifest.tsv",
                              b"3\tErrors.Tsv", b"4\tsource.TSV"),
    "escape_lookalikes": rows(0, b"%41", b"A", b"%2541", b"a%"),
    "names": rows(NAME, b"1\treport.pdf", b"2\treport.pdf", b"3\tREPORT.PDF", b"4", b"5\t",
                  b"6\t.pdf", b"7\tarchive.tar.gz", b"8\tno_extension", b"9\t4"),
    "names_and_keys": rows(NAME, b"a\tb", b"b", b"c\tB", b"B\ta"),
    "null_and_empty_keys": rows(NAME, b"", b"\tname", b"", b"x"),
    "duplicate_keys": rows(0, b"a", b"a", b"b", b"A"),
    "long_keys": rows(0, b"k" * 254, b"k" * 255, b"K" * 254, "é".encode() * 40,
                      b"a" * 170 + "é".encode() * 5),
    "long_names": rows(NAME, b"1\t" + b"n" * 300 + b".pdf", b"2\t" + b"n" * 300 + b".pdf",
                       b"3\t" + b"x." + b"e" * 100, b"4\t" + "ж".encode() * 120),
    "cut_names": rows(NAME | CUT_LONG_NAMES, b"1\t" + b"n" * 300, b"2\t" + b"n" * 254,
                      b"3\t" + b"n" * 255),
    "long_suffix": rows(suffix(7), b"k" * 60, b"K" * 60, b"x"),
    "long_suffix_names": rows(NAME | suffix(7), b"1\t" + b"n" * 23, b"2\t" + b"n" * 24,
                              b"3\t" + b"n" * 41, b"4\t" + b"n" * 41, b"n" * 41 + b"\tn"),
    "suffixes": rows(NAME | suffix(4), b"1\tfile", b"2\tfile.", b"3\tfile.tar"),
    "dash_suffix": rows(suffix(5), b"a", b"a-", b".", b"-"),
    "fan_out": rows(FAN_OUT, b"abc", b"ABC", b"1", b"2"),
    "fan_out_names": rows(NAME | FAN_OUT | suffix(1), b"1\tx", b"2\tX", b"3\tx.pdf"),
    "taken": rows(taken(2), b"a", b"b", b"c", b"A", b"b"),
    "taken_in_slots": rows(FAN_OUT | taken(3), b"a", b"b", b"6b/A", b"3f/B", b"../a"),
    "utf8": rows(0, "é".encode(), "É".encode(), "日本".encode(), "ЖУРНАЛ".encode() * 5),
}

# options_fuzzer: lobfetch's arguments after its name, each ended by a zero
# byte.
def args(*each):
    return b"\0".join(each)

OPTIONS = {
    "fetch": args(b"DB", b"T", b"C", b"id = 1"),
    "fetch_all": args(b"-u", b"bob", b"--max-length", b"7", b"-o", b"out.bin", b"DB", b"T", b"C",
                      b"1=1"),
    "fetch_equals": args(b"--max-length=4294967295", b"-o", b"-", b"DB", b"T", b"C", b"1=1"),
    "export": args(b"-d", b"out", b"-k", b"id", b"DB", b"T", b"C"),
    "export_all": args(b"-d", b"out", b"-k", b"id", b"--name", b"fn", b"--fan-out", b"-j", b"4",
                       b"--resume", b"--verify", b"--suffix", b".pdf", b"--no-sync", b"-q", b"-u",
                       b"bob", b"DB", b"T", b"C", b"id > 3"),
    "export_equals": args(b"-d", b"out", b"-k", b"id", b"--name=fn", b"--suffix=.pdf", b"DB", b"T",
                          b"C"),
    "check": args(b"--check", b"-k", b"id", b"-j", b"64", b"DB", b"T", b"C"),
    "check_one_row": args(b"--check", b"DB", b"T", b"C", b"id = 1"),
    "check_no_condition": args(b"--check", b"DB", b"T", b"C"),
    "verify": args(b"--verify", b"out"),
    "verify_jobs": args(b"-j", b"8", b"-q", b"--verify", b"out"),
    "help": args(b"--help"),
    "help_short": args(b"-h"),
    "help_twice": args(b"--help", b"-h"),
    "help_and_version": args(b"--help", b"--version"),
    "version_then_unknown": args(b"--version", b"--bogus"),
    "help_with_run": args(b"-d", b"x", b"--help", b"DB"),
    "end_of_options": args(b"--", b"-d", b"x", b"y", b"z"),
    "end_of_options_late": args(b"-d", b"out", b"-k", b"id", b"--", b"-T", b"C", b"--", b"--"),
    "repeated": args(b"-o", b"a", b"-o", b"b", b"DB", b"T", b"C", b"1"),
    "repeated_flag": args(b"-d", b"x", b"-k", b"id", b"-q", b"-q", b"DB", b"T", b"C"),
    "unknown": args(b"-x", b"DB"),
    "unknown_long": args(b"--bogus=1"),
    "dash_operands": args(b"-", b"---", b"T", b"C", b"1"),
    "flag_with_value": args(b"--fan-out=1"),
    "empty_values": args(b"--max-length=", b"-o", b"", b"-u", b""),
    "missing_value": args(b"DB", b"T", b"C", b"1", b"-o"),
    "jobs_zero": args(b"-d", b"x", b"-k", b"i", b"-j", b"0", b"D", b"T", b"C"),
    "jobs_too_many": args(b"--check", b"-k", b"i", b"-j", b"65", b"D", b"T", b"C"),
    "jobs_no_number": args(b"-j", b"+4", b"--verify", b"x"),
    "short_with_equals": args(b"-j=4", b"--verify", b"x"),
    "max_length_too_big": args(b"--max-length", b"4294967296", b"D", b"T", b"C", b"1"),
    "suffix_with_slash": args(b"-d", b"x", b"-k", b"i", b"--suffix", b"a/b", b"D", b"T", b"C"),
    "suffix_ending_in_dot": args(b"-d", b"x", b"-k", b"i", b"--suffix=x.", b"D", b"T", b"C"),
    "long_suffix": args(b"-d", b"x", b"-k", b"i", b"--suffix", b"s" * 149, b"D", b"T", b"C"),
    "check_with_dir": args(b"--check", b"-d", b"x", b"-k", b"i", b"D", b"T", b"C"),
    "check_and_verify": args(b"--check", b"--verify", b"x"),
    "dir_verify_no_resume": args(b"-d", b"x", b"-k", b"i", b"--verify", b"D", b"T", b"C"),
    "verify_operands": args(b"--verify", b"a", b"b"),
    "fetch_only_options_on_export": args(b"-d", b"x", b"-k", b"i", b"-o", b"f", b"D", b"T", b"C"),
    "export_without_key": args(b"-d", b"x", b"D", b"T", b"C"),
    "resume_from_dir_alone": args(b"--resume", b"-d", b"x", b"--suffix", b".pdf"),
    "too_few_operands": args(b"D", b"T"),
    "newline_in_argument": args(b"--bo\ngus"),
}

CORPORA = {"lobFetch": LIBRARY, "manifest": MANIFEST, "names": NAMES, "options": OPTIONS}

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
for fuzzer, seeds in CORPORA.items():
    here = os.path.join(root, fuzzer)
    os.makedirs(here, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
