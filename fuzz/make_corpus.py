#!/usr/bin/env python3
"""Writes each fuzzer's seed inputs into fuzz/corpus/NAME, for NAME_fuzzer.cpp,
whose opening comment gives the layout of its inputs."""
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

CORPORA = {"lobFetch": LIBRARY}

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
for fuzzer, seeds in CORPORA.items():
    here = os.path.join(root, fuzzer)
    os.makedirs(here, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
