// DIR/manifest.tsv, the list of an export's complete files, and
// DIR/errors.tsv, its failed rows: tab-separated, a header line first, the
// texts escaped (EscapeField, Text.h) so that each row is one line.
#ifndef LOBFETCH_TOOL_EXPORT_MANIFEST_H
#define LOBFETCH_TOOL_EXPORT_MANIFEST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Text.h"
#include "Files.h"

constexpr char ManifestName[] = "manifest.tsv";
constexpr char ManifestHeader[] = "key\tfile\tbytes\tsha256\n";
constexpr char ErrorsName[] = "errors.tsv";
constexpr char ErrorsHeader[] = "key\tmessage\n";

struct ManifestEntry {
  std::string file;  // relative to DIR, '/' between a subfolder and the name
  uint64_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// One manifest line, with its newline.
std::string ManifestLine(std::string_view key, const ManifestEntry &entry);

// A manifest as it was read, compactly, by key: the last line of a key wins.
// A line that does not parse (one cut short by a kill, or a file that would
// leave DIR) is left out and counted.
class ManifestIndex {
 public:
  // Reads the manifest at `path`. False with the message in *error when it
  // cannot be read or has no manifest's header.
  bool Read(const std::string &path, std::string *error);
  // One line, without its newline; false when it does not parse.
  bool AddLine(std::string_view line);
  // Orders what was added by key, keeping the last line of each.
  void Finish();

  size_t size() const { return records_.size(); }
  size_t badLines() const { return badLines_; }
  std::string_view Key(size_t i) const;
  std::string_view File(size_t i) const;
  uint64_t Bytes(size_t i) const { return records_[i].bytes; }
  std::string Sha256(size_t i) const;
  // The entry of `key`, or size() when the manifest does not list it.
  size_t Find(std::string_view key) const;

 private:
  struct Record {
    uint64_t bytes;
    uint32_t from;  // the key's bytes in text_, then the file's
    uint16_t keyLength, fileLength;
    unsigned char digest[32];
  };
  std::string text_;
  std::vector<Record> records_;
  size_t badLines_ = 0;
};

// Writes DIR/manifest.tsv anew with the header and the entries of `index`
// marked in `keep`, replacing what was there in one step, and opens it in
// *manifest to append to.
bool StartManifest(const std::string &dir, const ManifestIndex &index,
                   const std::vector<bool> &keep, Durability durability, AppendFile *manifest,
                   std::string *error);

// Writes DIR/errors.tsv anew: the header and a line for each failed row,
// (key, message).
bool WriteErrors(const std::string &dir,
                 const std::vector<std::pair<std::string, std::string>> &failures,
                 Durability durability, std::string *error);

#endif  // LOBFETCH_TOOL_EXPORT_MANIFEST_H
