#!/usr/bin/env python3
"""The size of the host's message buffer, LOBFETCH_ERROR_TEXT_SIZE in
lobFetch.h, as every other host language is told it: the Pascal and .NET
bindings' constants and the numbers the SQLWindows and VB6 snippets of
docs/hosts.md size their buffers with.

usage: check_constants.py LOBFETCH_H SOURCE_DIR"""
import os
import re
import sys

header, source = sys.argv[1:3]


def numbers(path, pattern):
    with open(os.path.join(source, path) if not os.path.isabs(path) else path) as f:
        found = re.findall(pattern, f.read())
    if not found:
        print("FAIL: %s: no %r" % (path, pattern))
    return [(path, int(n)) for n in found]


want = numbers(header, r"#define LOBFETCH_ERROR_TEXT_SIZE (\d+)")
told = (numbers("bindings/pascal/lobFetchApi.pas", r"LobFetchErrorTextSize = (\d+);") +
        numbers("bindings/dotnet/LobFetch.cs", r"const int ErrorTextSize = (\d+);") +
        numbers("docs/hosts.md", r"SalSetBufferLength\( sError, (\d+) \)") +
        numbers("docs/hosts.md", r"String\$\((\d+), vbNullChar\)"))
wrong = [(path, n) for path, n in told if not want or n != want[0][1]]
for path, n in wrong:
    print("FAIL: %s gives %d, lobFetch.h %s" % (path, n, want[0][1] if want else "nothing"))
print("LOBFETCH_ERROR_TEXT_SIZE %s in %d places" % (want[0][1] if want else "?", len(told)))
sys.exit(1 if wrong or len(told) < 4 or not want else 0)
