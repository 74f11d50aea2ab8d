// The name of the file an exported row's value goes to, made from its key:
// every rule of it is here (Names.cpp), and docs/lobfetch.md points here.
#ifndef LOBFETCH_TOOL_EXPORT_NAMES_H
#define LOBFETCH_TOOL_EXPORT_NAMES_H

#include <string>

// The file name for `key` followed by `suffix`, at most MaxFileNameBytes
// (Limits.h) long:
// - bytes other than a-z, 0-9, '.', '-' and '_' are written %XX (upper-case
//   hex), upper-case letters included, so that no two keys give names that
//   differ only in case, and no name holds a separator;
// - a leading or trailing '.' is escaped, so that a name is never hidden,
//   never "." or "..", and never ends in a dot, which Windows drops;
// - the first letter of a name that Windows takes for a device (CON, NUL,
//   COM1 ..., with any extension) or that is one of the export's own files
//   (manifest.tsv, errors.tsv, case ignored) is escaped;
// - the empty key is "%";
// - a name too long is cut where no escape is split, and ends with '~' and
//   16 hex digits of the key's SHA-256 ('~' is always escaped in a key, so
//   a cut name is never another key's whole one).
std::string FileNameFor(const std::string &key, const std::string &suffix);

// Why `suffix` cannot end file names, or "" when it can: only letters,
// digits, '.', '-' and '_', not ending in '.', and short enough to leave room
// for a cut key.
std::string SuffixProblem(const std::string &suffix);

#endif  // LOBFETCH_TOOL_EXPORT_NAMES_H
