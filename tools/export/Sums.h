// DIR/SHA256SUMS: every file the manifest lists with its SHA-256, in the
// form `sha256sum -c` reads, so that an export can be checked where there
// is no lobfetch: "HASH  FILE" a line, FILE relative to DIR with '/'
// between a slot and the name. A name with a backslash, a newline or a
// carriage return would be written as GNU sha256sum writes it, the line
// starting with '\' and those bytes escaped; no export's names hold them.
#ifndef LOBFETCH_TOOL_EXPORT_SUMS_H
#define LOBFETCH_TOOL_EXPORT_SUMS_H

#include <string>
#include <string_view>

#include "Files.h"
#include "export/Manifest.h"

// The line of `file` with its SHA-256 (lower-case hex), with its newline.
std::string SumsLine(std::string_view sha256, std::string_view file);

// Writes DIR/SHA256SUMS anew from DIR/manifest.tsv as it is now, replacing
// what was there in one step, in the order of the keys, its keys read in
// `encoding`. False with the message in *error.
bool WriteSums(const Folder &dir, const TextEncoding &encoding, Durability durability,
               std::string *error);

#endif  // LOBFETCH_TOOL_EXPORT_SUMS_H
