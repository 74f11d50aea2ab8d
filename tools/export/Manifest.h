// DIR/manifest.tsv, the list of an export's complete files, and
// DIR/errors.tsv, its failed rows: tab-separated, a header line first, the
// texts escaped (EscapeField, Text.h) so that each row is one line.
#ifndef LOBFETCH_TOOL_EXPORT_MANIFEST_H
#define LOBFETCH_TOOL_EXPORT_MANIFEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Text.h"
#include "Files.h"
#include "export/NameRules.h"

constexpr char ManifestHeader[] = "key\tfile\tbytes\tsha256\n";
constexpr char ErrorsHeader[] = "key\tmessage\trun\n";
// The header of an errors.tsv written before it named the run.
constexpr char OldErrorsHeader[] = "key\tmessage\n";

struct ManifestEntry {
  std::string file;  // relative to DIR, '/' between a subfolder and the name
  uint64_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// One manifest line, with its newline.
std::string ManifestLine(std::string_view key, const ManifestEntry &entry);

// A manifest as it was read, compactly, by key, as strictly as an export
// writes one: the keys whose lines do not hold are left out, each such line
// named as a problem, so that a verify reports them and a resume fetches
// their rows again.
class ManifestIndex {
 public:
  // Reads DIR/manifest.tsv. False with the message in *error when it cannot
  // be read, is no regular file or has no manifest's header.
  bool Read(const Folder &dir, std::string *error);
  // Line `line` (the header is line 1), without its newline; false when it
  // is a problem.
  bool AddLine(std::string_view text, uint32_t line);
  // Orders what was added by key, and keeps a key only where its lines agree
  // and its file is no other key's.
  void Finish();

  size_t size() const { return records_.size(); }
  std::string_view Key(size_t i) const;
  std::string_view File(size_t i) const;
  uint64_t Bytes(size_t i) const { return records_[i].bytes; }
  std::string Sha256(size_t i) const;
  // The entry of `key`, or size() when the manifest does not list it.
  size_t Find(std::string_view key) const;

  // The lines that no export writes, "manifest.tsv line N: ...", in the
  // order of their lines; past MaxShownProblems only counted.
  const std::vector<std::string> &problems() const { return problems_; }
  size_t problemCount() const { return problemCount_; }
  static constexpr size_t MaxShownProblems = 1000;

 private:
  struct Record {
    uint64_t bytes;
    uint32_t from;  // the key's bytes in text_, then the file's
    uint32_t line;
    uint16_t keyLength, fileLength;
    unsigned char digest[32];
  };
  std::string_view KeyOf(const Record &r) const;
  std::string_view FileOf(const Record &r) const;
  void Problem(uint32_t line, const std::string &text);
  void DropDisagreeingKeys();
  void DropSharedFiles();

  std::string text_;
  std::vector<Record> records_;
  std::vector<std::pair<uint32_t, std::string>> lineProblems_;  // until Finish
  std::vector<std::string> problems_;
  size_t problemCount_ = 0;
};

// Writes DIR/manifest.tsv anew with the header and the entries of `index`
// marked in `keep`, replacing what was there in one step, and opens it in
// *manifest to append to.
bool StartManifest(const Folder &dir, const ManifestIndex &index, const std::vector<bool> &keep,
                   Durability durability, AppendFile *manifest, std::string *error);

// A failed row: its key, none when it is NULL, the message, and the run
// that failed it last (its number in runs.tsv; 0 when not known).
struct FailedRow {
  std::optional<std::string> key;
  std::string message;
  uint32_t run = 0;
};

// errors.tsv's key field for a NULL key, as PostgreSQL's COPY writes NULL:
// EscapeField writes a key of those two bytes \\N, so neither is the other.
constexpr char NullKeyField[] = "\\N";

// Writes DIR/errors.tsv anew: the header and a line for each failed row,
// (key, message, run).
bool WriteErrors(const Folder &dir, const std::vector<FailedRow> &failures,
                 Durability durability, std::string *error);

// Reads DIR/errors.tsv into *failures, as strictly as WriteErrors writes it
// (or as an export did before it named the run: key and message alone),
// none when it is missing. A line that no export writes is named in
// *problems, "errors.tsv line N does not parse", and left out. False with
// the message when it cannot be read, is no regular file or has no header.
bool ReadErrors(const Folder &dir, std::vector<FailedRow> *failures,
                std::vector<std::string> *problems, std::string *error);

#endif  // LOBFETCH_TOOL_EXPORT_MANIFEST_H
