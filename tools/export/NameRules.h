// The rules every name in an export's folder keeps, which the option parser
// and the manifest's reader need as much as the namer (Names.h): the bytes a
// name may hold, the export's own names, and what --suffix may be.
#ifndef LOBFETCH_TOOL_EXPORT_NAME_RULES_H
#define LOBFETCH_TOOL_EXPORT_NAME_RULES_H

#include <cstddef>
#include <string>
#include <string_view>

// The export's own files in DIR: the list of its files, its failed rows,
// what it exports (source.tsv), its runs, the file a run locks and the
// files' SHA-256 in sha256sum's form. Whether `name` is one of them, case
// ignored as Windows ignores it: no row's file is.
constexpr char ManifestName[] = "manifest.tsv";
constexpr char ErrorsName[] = "errors.tsv";
constexpr char SourceName[] = "source.tsv";
constexpr char RunsName[] = "runs.tsv";
constexpr char LockName[] = "lobfetch.lock";
constexpr char SumsName[] = "SHA256SUMS";
bool IsOwnFileName(std::string_view name);

// Whether a suffix may hold `c`: ASCII letters, digits, '.', '-', '_'.
bool IsPlainNameByte(unsigned char c);

// Whether a name keeps the character `code` as it is, wherever it stands:
// every letter, digit and mark of any script, the space, and of the rest
// of ASCII - _ . ( ) [ ] & , ; ' ! + = @ # $ { }. Never what Windows
// forbids (< > : " / \ | ? *), a control, a format character (such as
// U+202E, which turns text around, or a zero-width one) or a separator but
// the space; never '%', which starts an escape, nor '~', which starts a
// name's hash, nor ^ and `. What a name does not keep it writes %XX, the
// bytes of the character in the database's encoding.
bool IsKeptCharacter(char32_t code);

// `name` (UTF-8) as Windows compares names where it ignores case: each
// character in its simple upper case (Unicode's data, UnicodeTable.inc).
std::string CaseFolded(std::string_view name);

// Whether `path` is a file an export may have written, relative to its DIR:
// a name in UTF-8 of what names keep, escape or hash, or such a name in a
// --fan-out slot (ExportDir::ParseSlotPath); never "." or "..", nor a name Windows would change
// (a leading space, a trailing space or dot), so that no line of a manifest
// makes a run read or write outside DIR, or a file not its own.
bool IsExportedPath(std::string_view path);

// Why `suffix` cannot end file names, or "" when it can: only bytes that
// names keep, not ending in '.', and short enough to leave room for a cut
// name.
std::string SuffixProblem(const std::string &suffix);

#endif  // LOBFETCH_TOOL_EXPORT_NAME_RULES_H
