#!/usr/bin/env python3
"""What lobfetch.exe's PE file says of itself: a console program for its
machine that imports Windows' own DLLs and msvcrt.dll alone, so that it runs
with no C++ runtime DLL beside it; sqlwntm.dll and lobFetch.dll it loads
itself, so neither is among its imports.

Usage: check_lobfetch_exe.py EXE win32|win64"""
import sys

import pefile

# Windows' own DLLs a statically linked MinGW-w64 program may import.
ALLOWED = {b"KERNEL32.DLL", b"MSVCRT.DLL", b"USER32.DLL", b"ADVAPI32.DLL",
           b"NTDLL.DLL"}
TARGETS = {
    "win32": ("IMAGE_FILE_MACHINE_I386", 0x10B),
    "win64": ("IMAGE_FILE_MACHINE_AMD64", 0x20B),
}


def main(path, target):
    machine, magic = TARGETS[target]
    pe = pefile.PE(path)
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    expect(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE[machine], "machine is not " + machine)
    expect(pe.OPTIONAL_HEADER.Magic == magic, "optional header magic %#x" % pe.OPTIONAL_HEADER.Magic)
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
