/*
 * Reads and writes the two tab-separated lists an export keeps in its folder, and holds the
 * manifest in memory for lookup by key. Lines pass two sieves: AddLine judges each line alone
 * while Read gathers them, then Finish drops keys whose lines contradict each other or whose files
 * clash, and sorts what is left. Find depends on that sort, so it gives right answers only after
 * Finish. A bad line is noted as a problem and reading goes on; a bad start of the file fails the
 * whole read. Writing produces form 3 whatever form was read, so StartManifest also converts an
 * older manifest.
 */
#include "export/Manifest.h"

#include <algorithm>
#include <memory>

#include "Interrupt.h"
#include "Limits.h"
#include "Sha256.h"
#include "Text.h"
#include "lobFetch.h"

namespace {

// The 32 bytes of a SHA-256's 64 lower-case hex digits; false for any other text.
bool DigestOf(std::string_view hex, unsigned char *digest) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int byte = HexByte(hex[2 * i], hex[2 * i + 1], HexCase::Lower);
    if (byte < 0) return false;
    // On a bad pair further on, the bytes already stored stay in digest, so a caller must discard
    // it when this returns false.
    digest[i] = static_cast<unsigned char>(byte);
  }
  return true;
}

std::string LineName(uint32_t line) { return "manifest.tsv line " + std::to_string(line); }

// Whether `line` is the first line of a file of form `form` whose form lines
// begin `start`, written by any version: "START3, lobfetch VERSION".
bool IsFormLine(std::string_view line, const char *start, int form) {
  // The comma right after the number keeps form 3 from matching a line of form 30. The size test
  // in the return wants at least one character of version after the final space.
  const std::string begins = start + std::to_string(form) + ", lobfetch ";
  return line.size() > begins.size() && line.compare(0, begins.size(), begins) == 0;
}

// The SHA-256 of no bytes, a NULL value's.
constexpr char EmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace

std::string ManifestFormLine() {
  return std::string(ManifestFormStart) + "3, lobfetch " + LOBFETCH_VERSION + "\n";
}

std::string ManifestStart() { return ManifestFormLine() + ManifestHeader; }

std::string ErrorsFormLine() {
  return std::string(ErrorsFormStart) + "3, lobfetch " + LOBFETCH_VERSION + "\n";
}

std::string ManifestLine(std::string_view key, const ManifestEntry &entry,
                         const TextEncoding &encoding) {
  // The file goes out unescaped, unlike key and name; AddLine takes back only a path that
  // IsExportedPath accepts.
  return encoding.Field(key) + '\t' + entry.file + '\t' + std::to_string(entry.bytes) + '\t' +
         entry.sha256 + '\t' + (entry.null ? "yes" : "no") + '\t' + encoding.Field(entry.name) +
         '\n';
}

void ManifestIndex::Problem(uint32_t line, const std::string &text) {
  // The line number is stored beside the text because the Drop methods find problems in key or
  // file order, and Finish has to sort them back by line.
  if (lineProblems_.size() < MaxShownProblems) lineProblems_.emplace_back(line, text);
  ++problemCount_;
}

bool ManifestIndex::AddLine(std::string_view text, uint32_t line, ManifestForm form) {
  // A form 1 line has four fields, so fields[4] and fields[5] are not used for it: null is taken
  // as "no" and the name stays empty.
  std::string_view fields[6];
  const size_t count = SplitFields(text, fields, 6);
  std::string key, name;
  Record record{};
  const std::string_view file = fields[1], bytes = fields[2], digest = fields[3],
                         null = form == ManifestForm::One ? "no" : fields[4];
  // A NULL value is an empty file, as an export makes it.
  const bool nullHolds = null == "no" || (null == "yes" && bytes == "0" && digest == EmptyDigest);
  // Form 3's keys and names are the database's text; before, its bytes.
  auto take = [&](std::string_view field, std::string *bytes) {
    return form == ManifestForm::Three ? encoding_->FromField(field, bytes)
                                       : UnescapeField(field, bytes);
  };
  // The order matters: take fills key and name before their sizes are tested. Key and file lengths
  // must fit the record's 16-bit fields, and the last test keeps every offset into text_ within 32
  // bits. Nothing has been added to text_ or records_ yet, so a refused line leaves no trace but
  // its problem.
  const bool parses = count == (form == ManifestForm::One ? 4 : 6) && take(fields[0], &key) &&
                      key.size() <= UINT16_MAX && nullHolds &&
                      (form == ManifestForm::One || take(fields[5], &name)) &&
                      IsExportedPath(file) && file.size() <= UINT16_MAX &&
                      ParseCount(bytes, 19, &record.bytes) && DigestOf(digest, record.digest) &&
                      text_.size() + key.size() + file.size() + name.size() <= UINT32_MAX;
  if (!parses) {
    Problem(line, LineName(line) + " does not parse");
    return false;
  }
  if (IsOwnFileName(file)) {
    Problem(line, LineName(line) + ": the export's own file " + std::string(file));
    return false;
  }
  // The offset is taken before the three appends, which must follow in the order key, file, name.
  // With 10 bytes in text_, key "42" and file "a.bin" give from 10, the key at 10, the file at 12
  // and the name at 17. Offsets stay right when text_ grows and moves, where pointers would not.
  record.from = static_cast<uint32_t>(text_.size());
  record.line = line;
  record.keyLength = static_cast<uint16_t>(key.size());
  record.fileLength = static_cast<uint16_t>(file.size());
  record.nameLength = static_cast<uint32_t>(name.size());
  record.null = null == "yes";
  text_ += key;
  text_.append(file);
  text_ += name;
  records_.push_back(record);
  return true;
}

std::string_view ManifestIndex::KeyOf(const Record &r) const {
  // The view points into text_, so a later AddLine can leave it dangling. The same holds for
  // FileOf, NameOf and the public Key, File and Name.
  return std::string_view(text_).substr(r.from, r.keyLength);
}

std::string_view ManifestIndex::FileOf(const Record &r) const {
  return std::string_view(text_).substr(r.from + r.keyLength, r.fileLength);
}

std::string_view ManifestIndex::NameOf(const Record &r) const {
  return std::string_view(text_).substr(r.from + r.keyLength + r.fileLength, r.nameLength);
}

// A key listed more than once stays only if every line says the same.
void ManifestIndex::DropDisagreeingKeys() {
  // Stable, so that the lines of one key stay in the order they were added: the first of a group
  // is the earliest line, which the problems refer to.
  std::stable_sort(records_.begin(), records_.end(), [this](const Record &a, const Record &b) {
    return KeyOf(a) < KeyOf(b);
  });
  // Compacts in place. Each group holds at least one record and yields at most one, so kept never
  // passes from and no unread record is overwritten.
  size_t kept = 0;
  for (size_t from = 0; from < records_.size();) {
    size_t to = from + 1;
    while (to < records_.size() && KeyOf(records_[to]) == KeyOf(records_[from])) ++to;
    const Record &first = records_[from];
    bool agree = true;
    for (size_t i = from + 1; i < to; ++i) {
      const Record &r = records_[i];
      if (FileOf(r) == FileOf(first) && r.bytes == first.bytes && r.null == first.null &&
          NameOf(r) == NameOf(first) && std::equal(r.digest, r.digest + 32, first.digest))
        continue;
      agree = false;
      Problem(r.line, LineName(r.line) + ": a second line for the key " +
                          encoding_->Shown(KeyOf(r)) + ", not the same as line " +
                          std::to_string(first.line));
    }
    // Of agreeing lines the last one's record stays, so its line number is the one DropSharedFiles
    // reports.
    if (agree) records_[kept++] = records_[to - 1];
    from = to;
  }
  records_.resize(kept);
}

// A file that two keys name is neither's, where case is ignored as Windows
// ignores it: no export gives two keys such names.
void ManifestIndex::DropSharedFiles() {
  // Runs after DropDisagreeingKeys has left one record per key. Otherwise a key listed twice with
  // the same file would look like two keys sharing it.
  std::vector<std::pair<std::string, uint32_t>> files;  // folded, and the record
  files.reserve(records_.size());
  for (uint32_t i = 0; i < records_.size(); ++i)
    files.emplace_back(CaseFolded(FileOf(records_[i])), i);
  // Within one folded name the lowest line comes first and becomes the one the other lines are
  // reported against.
  std::sort(files.begin(), files.end(), [this](const auto &a, const auto &b) {
    return a.first != b.first ? a.first < b.first
                              : records_[a.second].line < records_[b.second].line;
  });
  // A separate vector, because files holds indices into records_, which must keep its order until
  // the loop is done.
  std::vector<Record> kept;
  kept.reserve(records_.size());
  for (size_t from = 0; from < files.size();) {
    size_t to = from + 1;
    while (to < files.size() && files[to].first == files[from].first) ++to;
    const Record &first = records_[files[from].second];
    if (to - from == 1) kept.push_back(first);
    for (size_t i = from + 1; i < to; ++i) {
      const Record &r = records_[files[i].second];
      Problem(r.line, LineName(r.line) + ": the key " + encoding_->Shown(KeyOf(r)) +
                          " names the file of the key " + encoding_->Shown(KeyOf(first)) +
                          " (line " + std::to_string(first.line) + ")");
    }
    from = to;
  }
  records_.swap(kept);
}

void ManifestIndex::Finish() {
  DropDisagreeingKeys();
  DropSharedFiles();
  // DropSharedFiles left the records in order of file name; the binary search in Find needs them
  // by key. Keys are unique by now, so a plain sort is enough.
  std::sort(records_.begin(), records_.end(),
            [this](const Record &a, const Record &b) { return KeyOf(a) < KeyOf(b); });
  records_.shrink_to_fit();
  std::stable_sort(lineProblems_.begin(), lineProblems_.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &p : lineProblems_) problems_.push_back(std::move(p.second));
  lineProblems_.clear();
  lineProblems_.shrink_to_fit();
}

bool ManifestIndex::Read(const Folder &dir, std::string *error) {
  InputFile in;
  if (!in.Open(dir, ManifestName, error)) return false;
  std::unique_ptr<char[]> buffer(new char[FileBufferBytes]);
  std::string line;
  // number is the line being gathered and goes up at each newline, so it ends one past the last
  // complete line.
  uint32_t number = 1, header = 1;  // the header's line
  for (;;) {
    const long long n = in.Read(buffer.get(), FileBufferBytes, error);
    if (n < 0) return false;
    if (n == 0) break;
    if (Interrupted()) {
      *error = "interrupted";
      return false;
    }
    for (long long i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (number == 1 && !ReadStart(dir, line, &header, error)) return false;
      if (number == 2 && header == 2 && line + "\n" != ManifestHeader) {
        *error = "'" + dir.PathOf(ManifestName) + "' is no manifest: its second line is not the "
                 "header";
        return false;
      }
      if (number > header) AddLine(line, number, form_);
      ++number;
      line.clear();
    }
  }
  // The header line was never completed. An empty file ends with number 1 and header 1; a file
  // with just the form line ends with both at 2.
  if (number <= header) {
    *error = "'" + dir.PathOf(ManifestName) + "' is no manifest: it has no header";
    return false;
  }
  // A last line without its newline was cut short by a kill.
  if (!line.empty()) Problem(number, LineName(number) + " does not parse");
  Finish();
  return true;
}

std::string_view ManifestIndex::Key(size_t i) const { return KeyOf(records_[i]); }

std::string_view ManifestIndex::File(size_t i) const { return FileOf(records_[i]); }

std::string_view ManifestIndex::Name(size_t i) const { return NameOf(records_[i]); }

// The manifest's first line: form 1's header, or form 2's or 3's line, the
// header then on line *header. False with the message for any other.
bool ManifestIndex::ReadStart(const Folder &dir, const std::string &line, uint32_t *header,
                              std::string *error) {
  if (line + "\n" == ManifestHeader1) {
    form_ = ManifestForm::One;
    *header = 1;
    return true;
  }
  // Form 2 or 3, written by any version.
  for (const ManifestForm form : {ManifestForm::Two, ManifestForm::Three}) {
    if (IsFormLine(line, ManifestFormStart, static_cast<int>(form))) {
      form_ = form;
      *header = 2;
      return true;
    }
  }
  const std::string path = "'" + dir.PathOf(ManifestName) + "'";
  // The form loop has already taken forms 2 and 3, so a line that still begins this way names
  // another form or lacks the rest of the line. The - 1 leaves out the array's closing null.
  if (line.compare(0, sizeof ManifestFormStart - 1, ManifestFormStart) == 0)
    *error = path + " is a manifest of a form this lobfetch does not read: " + Shown(line);
  else
    *error = path + " is no manifest: its first line is not the header";
  return false;
}

std::string ManifestIndex::Sha256(size_t i) const { return HexDigest(records_[i].digest); }

size_t ManifestIndex::Find(std::string_view key) const {
  // Narrows to the first key not less than the one sought. Among "10", "20", "30", looking for
  // "20": middle 1 is not less, so high is 1; middle 0 is less, so low is 1, and Key(1) matches.
  // For "40" low reaches 3, which is size(), the answer for a key not listed.
  size_t low = 0, high = records_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (Key(middle) < key)
      low = middle + 1;
    else
      high = middle;
  }
  return low < records_.size() && Key(low) == key ? low : records_.size();
}

bool StartManifest(const Folder &dir, const ManifestIndex &index, const std::vector<bool> &keep,
                   Durability durability, AppendFile *manifest, std::string *error) {
  // The manifest is opened for appending only once the new one has been written, so rows added
  // later follow the kept entries.
  return WriteNew(dir, ManifestName, durability,
                  [&](std::string &text, auto &flush) {
                    text = ManifestStart();
                    // keep goes by the index's positions after Finish. Positions beyond its end
                    // count as not kept, so an empty keep writes just the form line and the
                    // header.
                    for (size_t i = 0; i < index.size(); ++i)
                      if (i < keep.size() && keep[i]) {
                        text += ManifestLine(index.Key(i),
                                             {std::string(index.File(i)), index.Bytes(i),
                                              index.Sha256(i), index.Null(i),
                                              std::string(index.Name(i))},
                                             index.encoding());
                        if (!flush(false)) return;
                      }
                  },
                  error) &&
         manifest->Open(dir, ManifestName, error);
}

bool WriteErrors(const Folder &dir, const std::vector<FailedRow> &failures,
                 const TextEncoding &encoding, Durability durability, std::string *error) {
  return WriteNew(dir, ErrorsName, durability,
                  [&](std::string &text, auto &flush) {
                    text = ErrorsFormLine() + ErrorsHeader;
                    for (const FailedRow &f : failures) {
                      // The NULL mark is written as it is, not through Field, whose escaping would
                      // turn it into an ordinary key.
                      text += (f.key ? encoding.Field(*f.key) : std::string(NullKeyField)) + '\t' +
                              EscapeField(f.message) + '\t' + std::to_string(f.run) + '\n';
                      if (!flush(false)) return;
                    }
                  },
                  error);
}

namespace {

// One line of errors.tsv of `form` (1 to 3), without its newline; false
// when no export writes it. Forms 2 and 3 end in the run's number; form 3's
// key is read in `encoding`.
bool ParseErrorLine(std::string_view line, int form, const TextEncoding &encoding,
                    FailedRow *row) {
  const bool withRun = form > 1;
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  const std::string_view key = line.substr(0, tab), rest = line.substr(tab + 1);
  // The last tab sets off the run: "42", tab, "read failed", tab, "7" gives key 42, that message
  // and run 7. A surplus tab therefore lands in the message, which the final return refuses.
  const size_t runTab = withRun ? rest.rfind('\t') : std::string_view::npos;
  // Refuses a line of form 2 or 3 that has no second tab; form 1 always passes here, and its row
  // keeps run 0.
  if (withRun == (runTab == std::string_view::npos)) return false;
  const std::string_view message = withRun ? rest.substr(0, runTab) : rest;
  if (withRun) {
    uint64_t run;
    if (!ParseCount(rest.substr(runTab + 1), 9, &run)) return false;
    row->run = static_cast<uint32_t>(run);
  }
  std::string text;
  // Compared before unescaping, as only the raw field tells a NULL key from a key made of the same
  // two characters.
  if (key == NullKeyField)
    row->key.reset();
  else if (form == 3 ? encoding.FromField(key, &text) : UnescapeField(key, &text))
    row->key = text;
  else
    return false;
  return UnescapeField(message, &row->message) && message.find('\t') == std::string_view::npos;
}

}  // namespace

bool ReadErrors(const Folder &dir, const TextEncoding &encoding,
                std::vector<FailedRow> *failures, std::vector<std::string> *problems,
                std::string *error) {
  uint64_t size;
  const EntryKind kind = dir.Look(ErrorsName, &size);
  // No errors.tsv counts as success, with *failures left as it was.
  if (kind == EntryKind::Missing) return true;
  if (kind != EntryKind::File) {
    *error = NotRegularFile(dir.PathOf(ErrorsName));
    return false;
  }
  InputFile in;
  if (!in.Open(dir, ErrorsName, error)) return false;
  std::unique_ptr<char[]> buffer(new char[FileBufferBytes]);
  std::string line;
  uint32_t number = 1, header = 1;  // the header's line
  int form = 3;
  auto problem = [&](uint32_t n) {
    if (problems->size() < ManifestIndex::MaxShownProblems)
      problems->push_back(std::string(ErrorsName) + " line " + std::to_string(n) +
                          " does not parse");
  };
  for (;;) {
    const long long n = in.Read(buffer.get(), FileBufferBytes, error);
    if (n < 0) return false;
    if (n == 0) break;
    for (long long i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (number == 1 && IsFormLine(line, ErrorsFormStart, 3)) {
        header = 2;
      } else if (number == header) {
        // A first line that is not ErrorsHeader is taken for form 1 and must then equal
        // OldErrorsHeader. Any other text, a form line of another number included, fails the next
        // test and ends the read.
        if (header == 1) form = line + "\n" == ErrorsHeader ? 2 : 1;
        if (line + "\n" != (form == 1 ? OldErrorsHeader : ErrorsHeader)) {
          *error = "'" + dir.PathOf(ErrorsName) + "' is not as an export writes it: its " +
                   (header == 1 ? "first" : "second") + " line is not the header";
          return false;
        }
      } else {
        FailedRow row;
        if (ParseErrorLine(line, form, encoding, &row))
          failures->push_back(std::move(row));
        else
          problem(number);
      }
      ++number;
      line.clear();
    }
  }
  if (number <= header) {
    *error = "'" + dir.PathOf(ErrorsName) + "' is not as an export writes it: it has no header";
    return false;
  }
  // Text after the last newline is reported and never parsed, even if it looks whole, since its
  // end may be missing.
  if (!line.empty()) problem(number);
  return true;
}
