#!/usr/bin/env python3
"""What the PE file of lobFetch.dll says of itself: a 32-bit x86 DLL named
lobFetch.dll that exports lobFetchColumn alone, undecorated, at ordinal 1,
and imports the eight client functions from sqlwntm.dll by name and nothing
but Windows' own DLLs besides."""
import sys

import pefile

CLIENT = {b"sqlcom", b"sqlexe", b"sqlfet", b"sqlgls",
          b"sqlrlo", b"sqlelo", b"sqllsk", b"sqlerr"}
SYSTEM = {b"KERNEL32.DLL", b"MSVCRT.DLL"}


def main(path):
    pe = pefile.PE(path)
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    expect(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], "not i386")
    expect(pe.OPTIONAL_HEADER.Magic == 0x10B, "not PE32")
    expect(pe.FILE_HEADER.Characteristics & 0x2000, "not a DLL")

    exports = pe.DIRECTORY_ENTRY_EXPORT
    expect(pe.get_string_at_rva(exports.struct.Name) == b"lobFetch.dll", "module name")
    expect(exports.struct.Base == 1, "ordinal base is not 1")
    names = [(s.name, s.ordinal) for s in exports.symbols]
    expect(names == [(b"lobFetchColumn", 1)], "exports are %r" % names)

    imports = {i.dll.upper(): {f.name for f in i.imports} for i in pe.DIRECTORY_ENTRY_IMPORT}
    expect(imports.get(b"SQLWNTM.DLL") == CLIENT,
           "sqlwntm.dll imports are %r" % imports.get(b"SQLWNTM.DLL"))
    others = set(imports) - {b"SQLWNTM.DLL"}
    expect(others <= SYSTEM, "other DLLs imported: %r" % (others - SYSTEM))

    for p in problems:
        print("FAIL:", p)
    print("%s: %d problems" % (path, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
