// The name of the file an exported row's value goes to, made from its key
// or, with --name, from another column of its row: every rule of it is here
// (Names.cpp), and docs/lobfetch.md points here.
#ifndef LOBFETCH_TOOL_EXPORT_NAMES_H
#define LOBFETCH_TOOL_EXPORT_NAMES_H

#include <string>
#include <string_view>
#include <vector>

#include "database/Keys.h"
#include "export/NameRules.h"

class TextEncoding;

// How an export names its files.
struct Naming {
  std::string suffix;   // --suffix, after every name
  bool byName = false;  // --name: a row's name, with its extension kept, else its key
  bool fanOut = false;  // --fan-out: in a subfolder by the key's hash
  const TextEncoding *encoding = nullptr;  // --encoding; null for UTF-8
};

// The file name, in UTF-8, for `source` (a key, or a row's name: bytes in
// `encoding`, UTF-8 when null), followed by `suffix`, at most
// MaxFileNameBytes (Limits.h) bytes long:
// - each character that IsKeptCharacter (NameRules.h) keeps is kept, in
//   the user's own letters, and every other, and every byte that is no
//   character of the encoding, is written %XX (upper-case hex) of its
//   bytes there, so that a name holds no separator or character that
//   Windows refuses, and distinct sources give distinct names;
// - a leading '-' is escaped, so that no name is taken for an option (as by
//   rm *, or sha256sum -c, for which "-" is its input); so are a leading or
//   trailing '.' or space, so that a name is never hidden, never "." or "..",
//   and never one that Windows changes;
// - the first letter of a name that Windows takes for a device (CON, NUL,
//   COM1 ..., with any extension) or that is one of the export's own files
//   (IsOwnFileName, NameRules.h), case ignored, is escaped;
// - the empty text is "%";
// - when `hashed`, '~' and KeyHashDigits hex digits of the SHA-256 of the
//   row's `key` end the name, before its extension (from its last '.', when
//   `keepExtension`) and the suffix; a name too long is cut between
//   characters and escapes, and ends the same way, so that a name cut or
//   hashed always ends in its own key's hash. '~' is always escaped in a
//   source, so such a name is never another row's plain one.
std::string FileNameFor(std::string_view source, bool keepExtension, const std::string &suffix,
                        std::string_view key, bool hashed,
                        const TextEncoding *encoding = nullptr);

// A row's file as the manifest lists it, relative to DIR: its name, in its
// slot's folder (ExportDir::SlotPath) with --fan-out.
std::string FilePathFor(const KeyList &keys, size_t row, const Naming &naming);

// Marks (KeyList::SetHashed) each row whose name would be equal, where case
// is ignored as Windows ignores it (CaseFolded), to another row's or to one
// of `taken` (the names an earlier
// run gave, which stay). Rows marked in `skip` (those an earlier run
// exported, which keep the names it gave) count among the others but are
// not marked themselves; rows with a problem have no name.
void MarkCollisions(KeyList *keys, const Naming &naming, const std::vector<bool> &skip,
                    const std::vector<std::string_view> &taken);

#endif  // LOBFETCH_TOOL_EXPORT_NAMES_H
