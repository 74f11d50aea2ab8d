// DIR/manifest.tsv, the list of an export's complete files, and
// DIR/errors.tsv, its failed rows: tab-separated, a header line first, the
// texts with \\, \t, \n and \r escaped so that each row is one line.
#ifndef LOBFETCH_TOOL_EXPORT_MANIFEST_H
#define LOBFETCH_TOOL_EXPORT_MANIFEST_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"

constexpr char ManifestName[] = "manifest.tsv";
constexpr char ManifestHeader[] = "key\tfile\tbytes\tsha256\n";
constexpr char ErrorsName[] = "errors.tsv";
constexpr char ErrorsHeader[] = "key\tmessage\n";

struct ManifestEntry {
  std::string file;  // relative to DIR
  uint64_t bytes = 0;
  std::string sha256;
};

// `text` with \, tab, newline and carriage return written \\, \t, \n, \r.
std::string EscapeField(const std::string &text);
// Undoes EscapeField; false on an escape it never writes.
bool UnescapeField(const std::string &field, std::string *text);

// One manifest line, with its newline.
std::string ManifestLine(const std::string &key, const ManifestEntry &entry);

// The entries of a manifest's text by key, the last line of a key winning.
// Lines that do not parse (one cut short by a kill) are left out.
std::map<std::string, ManifestEntry> ParseManifest(const std::string &text);

// The entries of DIR/manifest.tsv whose file is there at its listed size,
// by key: what a resumed run keeps. False with the message in *error when
// the manifest cannot be read.
bool KeptEntries(const std::string &dir, std::map<std::string, ManifestEntry> *kept,
                 std::string *error);

// Writes DIR/manifest.tsv anew with the header and `entries`, replacing what
// was there in one step, and opens it in *manifest to append to.
bool StartManifest(const std::string &dir, const std::map<std::string, ManifestEntry> &entries,
                   AppendFile *manifest, std::string *error);

// Writes DIR/errors.tsv anew: the header and a line for each failed row,
// (key, message).
bool WriteErrors(const std::string &dir,
                 const std::vector<std::pair<std::string, std::string>> &failures,
                 std::string *error);

#endif  // LOBFETCH_TOOL_EXPORT_MANIFEST_H
