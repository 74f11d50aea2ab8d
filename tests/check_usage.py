#!/usr/bin/env python3
"""The usage lines of a document, the fenced block after its line
"<!-- lobfetch --help's usage -->", as `lobfetch --help` gives them: one
line a way to run it, its wrapped lines joined. With --write the block is
written anew from --help instead.

usage: check_usage.py [--write] LOBFETCH DOCUMENT"""
import subprocess
import sys

MARK = "<!-- lobfetch --help's usage -->"

write = sys.argv[1:2] == ["--write"]
lobfetch, document = sys.argv[1 + write:3 + write]

help_text = subprocess.run([lobfetch, "--help"], stdout=subprocess.PIPE, check=True,
                           timeout=60).stdout.decode("utf-8")
want = []
for line in help_text.split("\n\n", 1)[0].splitlines():
    if line.startswith("usage: ") or line.startswith("       lobfetch"):
        want.append(line[len("usage: "):])
    elif want and line.startswith(" "):
        want[-1] += " " + line.strip()
    else:
        sys.exit("FAIL: --help's usage has the line %r" % line)

with open(document, encoding="utf-8") as f:
    lines = f.read().split("\n")
if lines.count(MARK) != 1:
    sys.exit("FAIL: %s holds %d lines %r, not one" % (document, lines.count(MARK), MARK))
start = lines.index(MARK) + 1
if start >= len(lines) or lines[start] != "```" or "```" not in lines[start + 1:]:
    sys.exit("FAIL: %s: no fenced block after %r" % (document, MARK))
end = lines.index("```", start + 1)

if write:
    lines[start + 1:end] = want
    with open(document, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    sys.exit(0)
if lines[start + 1:end] != want:
    print("FAIL: %s's usage lines are not --help's; check_usage.py --write makes them so"
          % document)
    print("\n".join(["--help gives:"] + want + [document + " gives:"] + lines[start + 1:end]))
    sys.exit(1)
