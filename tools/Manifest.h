// DIR/manifest.tsv, the list of an export's complete files, and
// DIR/errors.tsv, its failed rows: tab-separated, a header line first, the
// texts with \\, \t, \n and \r escaped so that each row is one line.
#ifndef LOBFETCH_TOOL_MANIFEST_H
#define LOBFETCH_TOOL_MANIFEST_H

#include <cstdint>
#include <map>
#include <string>

constexpr char ManifestName[] = "manifest.tsv";
constexpr char ManifestHeader[] = "key\tfile\tbytes\tsha256\n";
constexpr char ErrorsName[] = "errors.tsv";
constexpr char ErrorsHeader[] = "key\tmessage\n";

struct ManifestEntry {
  std::string file;  // relative to DIR
  uint64_t bytes = 0;
  std::string sha256;
};

std::string EscapeField(const std::string &text);

// One manifest line, with its newline.
std::string ManifestLine(const std::string &key, const ManifestEntry &entry);

// The entries of a manifest's text by key, the last line of a key winning.
// Lines that do not parse (one cut short by a kill) are left out.
std::map<std::string, ManifestEntry> ParseManifest(const std::string &text);

#endif  // LOBFETCH_TOOL_MANIFEST_H
