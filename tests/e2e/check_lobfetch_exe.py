#!/usr/bin/env python3
"""What lobfetch.exe's PE file says of itself: a console program for its
machine that imports Windows' own DLLs and msvcrt.dll alone, so that it runs
with no C++ runtime DLL beside it; sqlwntm.dll and lobFetch.dll it loads
itself, so neither is among its imports.

Usage: check_lobfetch_exe.py EXE MACHINE
MACHINE is the build's processor table's PE machine (I386, AMD64)."""
import os
import sys

import pefile

sys.dont_write_bytecode = True  # nothing written into the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_pe import MACHINES, machine_problems  # noqa: E402

# Windows' own DLLs a statically linked MinGW-w64 program may import, and
# CNG's, whose SHA-256 the export's manifest takes.
ALLOWED = {b"KERNEL32.DLL", b"MSVCRT.DLL", b"USER32.DLL", b"ADVAPI32.DLL",
           b"NTDLL.DLL", b"BCRYPT.DLL"}


def main(path, machine_name):
    if machine_name not in MACHINES:
        print("check_lobfetch_exe.py: no expectations for machine %s" % machine_name)
        return 2
    pe = pefile.PE(path)
    problems = machine_problems(pe, machine_name)

    def expect(ok, what):
        if not ok:
            problems.append(what)

    expect(not pe.FILE_HEADER.Characteristics & 0x2000, "a DLL, not a program")
    expect(pe.OPTIONAL_HEADER.Subsystem == 3, "not a console program")  # WINDOWS_CUI
    imports = sorted(i.dll.upper() for i in pe.DIRECTORY_ENTRY_IMPORT)
    expect(set(imports) <= ALLOWED, "imports DLLs beyond Windows' own and msvcrt.dll: %r"
           % sorted(set(imports) - ALLOWED))
    expect(b"MSVCRT.DLL" in imports and b"KERNEL32.DLL" in imports,
           "imports are %r" % imports)

    for p in problems:
        print("FAIL:", p)
    print("%s: imports %s, %d problems"
          % (path, ", ".join(i.decode() for i in imports), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
