#!/usr/bin/env python3
"""What lobfetch.exe's PE file says of itself: a console program for its
machine that imports Windows' own DLLs and msvcrt.dll alone, so that it runs
with no C++ runtime DLL beside it; sqlwntm.dll and lobFetch.dll it loads
itself, so neither is among its imports. A 32-bit one is large-address
aware. Its version resource has the numbers and file OS of the lobFetch.dll
beside it (which check_pe.py holds to the release), for an application
whose product version is the release too, in one US English block, UTF-16
or code page 1252, with every entry filled; its manifest runs it as the
invoker, long paths allowed, on Windows 7 to 11.

Usage: check_lobfetch_exe.py EXE MACHINE
MACHINE is the build's processor table's PE machine (I386, AMD64)."""
import os
import sys
import xml.etree.ElementTree as ElementTree

import pefile

sys.dont_write_bytecode = True  # nothing written into the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_pe import MACHINES, machine_problems  # noqa: E402

# Windows' own DLLs a statically linked MinGW-w64 program may import, CNG's,
# whose SHA-256 the export's manifest takes, and the shell's, which splits
# the UTF-16 command line (CommandLineToArgvW).
ALLOWED = {b"KERNEL32.DLL", b"MSVCRT.DLL", b"USER32.DLL", b"ADVAPI32.DLL",
           b"NTDLL.DLL", b"BCRYPT.DLL", b"SHELL32.DLL"}

VFT_APP = 1
RT_MANIFEST = 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
# supportedOS: Windows 7, 8, 8.1, and 10 and 11.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


def version_info(pe):
    """The fixed part, the string blocks' languages, the first block's texts
    and the translations of a PE file's version resource."""
    info = pe.FileInfo[0] if hasattr(pe, "FileInfo") else []
    tables = [t for i in info if i.Key == b"StringFileInfo" for t in i.StringTable]
    translations = [v for i in info if i.Key == b"VarFileInfo"
                    for var in i.Var for v in var.entry.values()]
    return (pe.VS_FIXEDFILEINFO[0], [t.LangID for t in tables],
            tables[0].entries if tables else {}, translations)


def version_problems(pe, dll):
    """What differs in the version resource from the DLL's."""
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["no version resource"]
    fixed, languages, strings, translations = version_info(pe)
    dll_fixed, dll_languages, dll_strings, dll_translations = version_info(dll)
    ms, ls = dll_fixed.FileVersionMS, dll_fixed.FileVersionLS
    release = b"%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    expected = {b"CompanyName": dll_strings.get(b"CompanyName"), b"FileDescription": b"lobfetch",
                b"FileVersion": release, b"InternalName": b"lobfetch",
                b"LegalCopyright": b"Copyright (c) 2026 The lobFetch authors (MIT License)",
                b"OriginalFilename": b"lobfetch.exe", b"ProductName": b"lobFetch",
                b"ProductVersion": release}
    languages = [language.upper() for language in languages]
    english = [[b"040904B0"], [b"040904E4"]]
    problems = []
    for what, got, want in [
            ("file version", (fixed.FileVersionMS, fixed.FileVersionLS), (ms, ls)),
            ("product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), (ms, ls)),
            ("file flags", fixed.FileFlags & fixed.FileFlagsMask, 0),
            ("file OS", fixed.FileOS, dll_fixed.FileOS),
            ("file type", fixed.FileType, VFT_APP),
            ("string blocks", languages, english),
            ("strings", strings, expected),
            ("translations", translations,
             ["0x0409 0x04b0"] if languages == english[0] else ["0x0409 0x04e4"])]:
        if (got not in want) if what == "string blocks" else (got != want):
            problems.append("%s %r, not %r" % (what, got, want))
    return problems


def manifest_problems(pe):
    """What is wrong with the manifest that the loader reads, resource 1 of
    type RT_MANIFEST."""
    resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    manifests = [(name.id, language.data.struct) for kind in resources if kind.id == RT_MANIFEST
                 for name in kind.directory.entries for language in name.directory.entries]
    if [m[0] for m in manifests] != [1]:
        return ["manifests %r, not one of id 1" % [m[0] for m in manifests]]
    data = manifests[0][1]
    try:
        root = ElementTree.fromstring(pe.get_data(data.OffsetToData, data.Size))
    except ElementTree.ParseError as e:
        return ["the manifest is no XML: %s" % e]
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    long_paths = [(e.text or "").strip() for e in root.iter(WINDOWS_SETTINGS_2016 + "longPathAware")]
    supported = sorted((e.get("Id") or "").lower() for e in root.iter(COMPATIBILITY + "supportedOS"))
    code_pages = [e.tag for e in root.iter() if e.tag.endswith("}activeCodePage")]
    problems = []
    for what, got, want in [("execution levels", levels, ["asInvoker"]),
                            ("longPathAware", long_paths, ["true"]),
                            ("supportedOS", supported, sorted(SUPPORTED_OS)),
                            ("activeCodePage", code_pages, [])]:
        if got != want:
            problems.append("%s %r, not %r" % (what, got, want))
    return problems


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
    # IMAGE_FILE_LARGE_ADDRESS_AWARE: a 32-bit one gets up to 4 GB on a
    # 64-bit Windows, not 2 GB, for an export's values and threads.
    expect(pe.FILE_HEADER.Characteristics & 0x0020, "not large-address aware")
    imports = sorted(i.dll.upper() for i in pe.DIRECTORY_ENTRY_IMPORT)
    expect(set(imports) <= ALLOWED, "imports DLLs beyond Windows' own and msvcrt.dll: %r"
           % sorted(set(imports) - ALLOWED))
    expect(b"MSVCRT.DLL" in imports and b"KERNEL32.DLL" in imports,
           "imports are %r" % imports)
    problems += version_problems(pe, pefile.PE(os.path.join(os.path.dirname(path), "lobFetch.dll")))
    problems += manifest_problems(pe)

    for p in problems:
        print("FAIL:", p)
    print("%s: imports %s, %d problems"
          % (path, ", ".join(i.decode() for i in imports), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
