#!/usr/bin/env python3
"""What the PE file of lobFetch.dll says of itself: a DLL for its machine
named lobFetch.dll that exports lobFetchColumn alone, undecorated, at
ordinal 1; imports the eight client functions from sqlwntm.dll by name and
only a few C functions from Windows' own DLLs besides; carries no runtime,
TLS callbacks or debug information of its own; and has the version resource
that names the release.

Usage: check_pe.py DLL MACHINE FILEOS VERSION
MACHINE and FILEOS are the build's processor table's: the PE machine (I386,
AMD64) and the version resource's FILEOS by its winver.h name. VERSION is
the project's, a.b.c.d."""
import sys

import pefile

CLIENT = {b"sqlcom", b"sqlexe", b"sqlfet", b"sqlgls",
          b"sqlrlo", b"sqlelo", b"sqllsk", b"sqlerr"}
SYSTEM = {b"KERNEL32.DLL", b"MSVCRT.DLL"}
# Imports that only a thread or exception runtime of its own would need.
RUNTIME = {b"CreateThread", b"_beginthread", b"_beginthreadex", b"ExitThread",
           b"SuspendThread", b"ResumeThread", b"GetThreadContext",
           b"SetThreadContext", b"AddVectoredExceptionHandler",
           b"RemoveVectoredExceptionHandler", b"AddVectoredContinueHandler",
           b"TlsAlloc", b"TlsGetValue", b"TlsSetValue", b"RaiseException"}
MAX_OTHER_IMPORTS = 40

# Per PE machine: the optional header's magic (PE32, PE32+) and the most bytes.
MACHINES = {
    "I386": (0x10B, 32 * 1024),
    "AMD64": (0x20B, 40 * 1024),
}
# winver.h's values.
FILE_OS = {"VOS__WINDOWS32": 0x00000004, "VOS_NT_WINDOWS32": 0x00040004}

# The version resource's texts besides FileVersion. ProductVersion is the
# module's identity and stays as it is whatever the release.
STRINGS = {
    b"ProductVersion": b"1.0.0.0",
    b"FileDescription": b"lobFetch", b"CompanyName": b"lobFetch",
    b"Comments": b"", b"InternalName": b"", b"LegalCopyright": b"",
    b"LegalTrademarks": b"", b"OriginalFilename": b"", b"ProductName": b"",
}


def section_name(pe, section):
    """The section's name; a long one (/4, /14, ...) is looked up in the COFF
    string table after the symbols."""
    name = section.Name.rstrip(b"\0")
    if not name.startswith(b"/"):
        return name
    table = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    start = table + int(name[1:])
    return pe.__data__[start:pe.__data__.find(b"\0", start)]


def machine_problems(pe, machine_name):
    """What is wrong with the headers' machine and optional header magic for
    the processor table's PE machine (I386, AMD64)."""
    machine = "IMAGE_FILE_MACHINE_" + machine_name
    problems = []
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE[machine]:
        problems.append("machine is not " + machine)
    if pe.OPTIONAL_HEADER.Magic != MACHINES[machine_name][0]:
        problems.append("optional header magic %#x" % pe.OPTIONAL_HEADER.Magic)
    return problems


def main(path, machine_name, file_os_name, version):
    if machine_name not in MACHINES or file_os_name not in FILE_OS:
        print("check_pe.py: no expectations for machine %s with FILEOS %s"
              % (machine_name, file_os_name))
        return 2
    max_size = MACHINES[machine_name][1]
    file_os = FILE_OS[file_os_name]
    numbers = [int(n) for n in version.split(".")]
    version_ms, version_ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    strings = dict(STRINGS)
    strings[b"FileVersion"] = version.encode()
    with open(path, "rb") as f:
        size = len(f.read())
    pe = pefile.PE(path)
    problems = machine_problems(pe, machine_name)

    def expect(ok, what):
        if not ok:
            problems.append(what)

    expect(pe.FILE_HEADER.Characteristics & 0x2000, "not a DLL")
    expect(size <= max_size, "%d bytes, more than %d" % (size, max_size))
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    expect(flags & 0x0040, "no DYNAMIC_BASE")
    expect(flags & 0x0100, "no NX_COMPAT")

    sections = [section_name(pe, s) for s in pe.sections]
    debug = [n for n in sections if n.startswith(b".debug")]
    expect(not debug, "debug sections %r" % debug)
    expect(not hasattr(pe, "DIRECTORY_ENTRY_TLS"), "a TLS directory, whose callbacks run on every thread")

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
    other_functions = set().union(*(imports[d] for d in others)) if others else set()
    expect(len(other_functions) <= MAX_OTHER_IMPORTS,
           "%d functions imported besides the client's" % len(other_functions))
    expect(not other_functions & RUNTIME, "runtime imports %r" % (other_functions & RUNTIME))

    fixed = pe.VS_FIXEDFILEINFO[0]
    expect((fixed.FileVersionMS, fixed.FileVersionLS) == (version_ms, version_ls), "file version")
    expect((fixed.ProductVersionMS, fixed.ProductVersionLS) == (version_ms, version_ls),
           "product version")
    expect(fixed.FileFlags & fixed.FileFlagsMask == 0, "file flags")
    expect(fixed.FileOS == file_os, "file OS %#x" % fixed.FileOS)
    expect(fixed.FileType == 2, "file type is not a DLL")  # VFT_DLL
    tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
    expect([t.LangID for t in tables] == [b"040704E4"], "string blocks %r" % [t.LangID for t in tables])
    if tables:
        expect(tables[0].entries == strings, "strings %r" % tables[0].entries)
    translations = [v for info in pe.FileInfo[0] if info.Key == b"VarFileInfo"
                    for var in info.Var for v in var.entry.values()]
    expect(translations == ["0x0407 0x04e4"], "translations %r" % translations)

    for p in problems:
        print("FAIL:", p)
    print("%s: %d bytes, %d functions imported besides the client's, %d problems"
          % (path, size, len(other_functions), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
