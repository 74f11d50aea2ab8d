// DIR/manifest.tsv, the list of an export's complete files, and
// DIR/errors.tsv, its failed rows: tab-separated, a header line first, the
// texts escaped (EscapeField, Text.h) so that each row is one line.
//
// The manifest's forms. Form 3, which an export writes, starts with a line
// that names its form and the lobfetch that wrote it (ManifestFormLine),
// then ManifestHeader; its keys and names are in UTF-8, read from the
// database's bytes in its encoding (TextEncoding::Field), so that an editor
// shows the whole line. Each row's line tells a NULL value from an empty
// one ("null": yes or no) and holds the --name value its file was named
// from ("name"; empty when the row had none). Form 2, written before, is
// form 3 with the database's bytes as they were (EscapeField); form 1,
// before that, starts with ManifestHeader1 and has neither null nor name.
// Both are still read, and a --resume writes them anew in form 3.
//
// errors.tsv's forms: form 3 starts with ErrorsFormLine, then ErrorsHeader,
// its keys as the manifest's form 3 writes them; form 2 starts with
// ErrorsHeader and form 1 with OldErrorsHeader, their keys as the bytes
// were.
#ifndef LOBFETCH_TOOL_EXPORT_MANIFEST_H
#define LOBFETCH_TOOL_EXPORT_MANIFEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "Files.h"
#include "Text.h"
#include "export/NameRules.h"

enum class ManifestForm : uint8_t { One = 1, Two = 2, Three = 3 };
constexpr char ManifestFormStart[] = "# lobfetch manifest ";
// "# lobfetch manifest 3, lobfetch VERSION", with its newline.
std::string ManifestFormLine();
constexpr char ManifestHeader[] = "key\tfile\tbytes\tsha256\tnull\tname\n";
constexpr char ManifestHeader1[] = "key\tfile\tbytes\tsha256\n";
// What a manifest of form 3 starts with: its form's line and the header.
std::string ManifestStart();
constexpr char ErrorsFormStart[] = "# lobfetch errors ";
// "# lobfetch errors 3, lobfetch VERSION", with its newline.
std::string ErrorsFormLine();
constexpr char ErrorsHeader[] = "key\tmessage\trun\n";
// The header of an errors.tsv written before it named the run.
constexpr char OldErrorsHeader[] = "key\tmessage\n";

struct ManifestEntry {
  ManifestEntry(std::string file, uint64_t bytes, std::string sha256, bool null = false,
                std::string name = std::string())
      : file(std::move(file)), bytes(bytes), sha256(std::move(sha256)), null(null),
        name(std::move(name)) {}
  std::string file;  // relative to DIR, '/' between a subfolder and the name
  uint64_t bytes;
  std::string sha256;  // lower-case hex
  bool null;           // the value was NULL (bytes 0, an empty file)
  std::string name;    // the row's --name value, "" when it had none
};

// One manifest line of form 3, with its newline: the key's and the name's
// bytes read in `encoding`.
std::string ManifestLine(std::string_view key, const ManifestEntry &entry,
                         const TextEncoding &encoding);

// A manifest as it was read, compactly, by key, as strictly as an export
// writes one: the keys whose lines do not hold are left out, each such line
// named as a problem, so that a verify reports them and a resume fetches
// their rows again.
class ManifestIndex {
 public:
  // Keys and names are the database's bytes, read from form 3 and shown in
  // problems in `encoding`, which must outlive the index.
  explicit ManifestIndex(const TextEncoding &encoding = Utf8Encoding()) : encoding_(&encoding) {}

  // Reads DIR/manifest.tsv, of any form. False with the message in
  // *error when it cannot be read, is no regular file, has no manifest's
  // header or is of a form this lobfetch does not know.
  bool Read(const Folder &dir, std::string *error);
  // Line `line` of a manifest of form `form`, without its newline; false
  // when it is a problem.
  bool AddLine(std::string_view text, uint32_t line, ManifestForm form = ManifestForm::Three);
  // Orders what was added by key, and keeps a key only where its lines agree
  // and its file is no other key's.
  void Finish();

  size_t size() const { return records_.size(); }
  std::string_view Key(size_t i) const;
  std::string_view File(size_t i) const;
  uint64_t Bytes(size_t i) const { return records_[i].bytes; }
  std::string Sha256(size_t i) const;
  bool Null(size_t i) const { return records_[i].null; }
  std::string_view Name(size_t i) const;
  // The form the manifest was read in (Read), Three for lines added alone.
  ManifestForm form() const { return form_; }
  const TextEncoding &encoding() const { return *encoding_; }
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
    uint32_t from;  // the key's bytes in text_, then the file's, then the name's
    uint32_t line;
    uint32_t nameLength;
    uint16_t keyLength, fileLength;
    bool null;
    unsigned char digest[32];
  };
  std::string_view KeyOf(const Record &r) const;
  std::string_view FileOf(const Record &r) const;
  std::string_view NameOf(const Record &r) const;
  void Problem(uint32_t line, const std::string &text);
  bool ReadStart(const Folder &dir, const std::string &line, uint32_t *header,
                 std::string *error);
  void DropDisagreeingKeys();
  void DropSharedFiles();

  std::string text_;
  std::vector<Record> records_;
  std::vector<std::pair<uint32_t, std::string>> lineProblems_;  // until Finish
  std::vector<std::string> problems_;
  size_t problemCount_ = 0;
  ManifestForm form_ = ManifestForm::Three;
  const TextEncoding *encoding_;
};

// Writes DIR/manifest.tsv anew, in form 3, with the entries of `index`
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

// Writes DIR/errors.tsv anew, in form 3: the header and a line for each
// failed row, (key, message, run), the keys read in `encoding`.
bool WriteErrors(const Folder &dir, const std::vector<FailedRow> &failures,
                 const TextEncoding &encoding, Durability durability, std::string *error);

// Reads DIR/errors.tsv into *failures, as strictly as WriteErrors writes it
// (or as an export did before: form 2, or form 1 with key and message
// alone), its keys of form 3 in `encoding`, none when it is missing. A line
// that no export writes is named in *problems, "errors.tsv line N does not
// parse", and left out. False with the message when it cannot be read, is
// no regular file or has no header.
bool ReadErrors(const Folder &dir, const TextEncoding &encoding,
                std::vector<FailedRow> *failures, std::vector<std::string> *problems,
                std::string *error);

#endif  // LOBFETCH_TOOL_EXPORT_MANIFEST_H
