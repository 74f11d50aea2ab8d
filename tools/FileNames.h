// The file an exported row's value goes to, named from its key.
#ifndef LOBFETCH_FILE_NAMES_H
#define LOBFETCH_FILE_NAMES_H

#include <string>

// The longest file name, in bytes, with the suffix and a temporary file's
// ending: short enough for every common file system.
constexpr size_t MaxFileNameBytes = 200;
// What a value's temporary file adds to its final name (TemporaryName).
constexpr size_t TemporaryEndingBytes = 12;

// The file name for `key` followed by `suffix`. Bytes other than a-z, 0-9,
// '.', '-' and '_' are written as %XX (upper-case hex), uppercase letters
// included, so that two keys never give names that differ only in case; a
// leading or trailing '.', the first letter of a Windows device name (con,
// nul.txt) and the empty key ("%") are escaped too, so the name is valid on Windows and
// never leaves its folder. A name that would not fit MaxFileNameBytes is cut
// and ends with '~' and 16 hex digits of the key's SHA-256.
std::string FileNameFor(const std::string &key, const std::string &suffix);

// Why `suffix` cannot end file names, or "" when it can.
std::string SuffixProblem(const std::string &suffix);

// A temporary name for `name` that no final name can have: name + ".~" + 10
// characters from `unique`.
std::string TemporaryName(const std::string &name, unsigned long long unique);
// Whether a file name in the folder is one of TemporaryName's.
bool IsTemporaryName(const std::string &name);

#endif  // LOBFETCH_FILE_NAMES_H
