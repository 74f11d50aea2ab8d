#include "export/Manifest.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Text.h"
#include "Sha256.h"
#include "export/NameRules.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes DIR/name anew, replacing it in one step, with what `lines(text,
// flush)` puts in `text`; flush(false) writes it out once it has grown.
template <typename Lines>
bool WriteNew(const std::string &dir, const char *name, Durability durability, Lines lines,
              std::string *error) {
  NewFileOptions options;
  options.durability = durability == Durability::None ? Durability::None : Durability::BeforeName;
  NewFile file;
  if (!file.Create(PathIn(dir, name), options, error)) return false;
  std::string text;
  bool written = true;
  // About a megabyte at a time, so that a large file is never held whole.
  auto flush = [&](bool last) {
    if (written && (last || text.size() >= (1u << 20))) {
      written = file.Write(text.data(), text.size(), error);
      text.clear();
    }
    return written;
  };
  lines(text, flush);
  return flush(true) && file.Publish(error);
}

}  // namespace

std::string ManifestLine(std::string_view key, const ManifestEntry &entry) {
  return EscapeField(key) + '\t' + entry.file + '\t' + std::to_string(entry.bytes) + '\t' +
         entry.sha256 + '\n';
}

bool ManifestIndex::AddLine(std::string_view line) {
  std::string_view fields[4];
  size_t count = 0, from = 0;
  for (; count < 4; ++count) {
    const size_t tab = line.find('\t', from);
    fields[count] = line.substr(from, tab == std::string_view::npos ? line.npos : tab - from);
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  std::string key;
  Record record{};
  const std::string_view file = fields[1], bytes = fields[2], digest = fields[3];
  const bool parses = count == 3 && UnescapeField(fields[0], &key) && key.size() <= UINT16_MAX &&
                      IsExportedPath(file) && file.size() <= UINT16_MAX && !bytes.empty() &&
                      bytes.size() <= 19 &&
                      bytes.find_first_not_of("0123456789") == std::string_view::npos &&
                      digest.size() == 64 &&
                      std::all_of(digest.begin(), digest.end(),
                                  [](char c) { return HexValue(c) >= 0; }) &&
                      text_.size() + key.size() + file.size() <= UINT32_MAX;
  if (!parses) {
    ++badLines_;
    return false;
  }
  record.bytes = std::strtoull(std::string(bytes).c_str(), nullptr, 10);
  record.from = static_cast<uint32_t>(text_.size());
  record.keyLength = static_cast<uint16_t>(key.size());
  record.fileLength = static_cast<uint16_t>(file.size());
  for (size_t i = 0; i < 32; ++i)
    record.digest[i] = static_cast<unsigned char>(HexValue(digest[2 * i]) << 4 |
                                                  HexValue(digest[2 * i + 1]));
  text_ += key;
  text_.append(file);
  records_.push_back(record);
  return true;
}

void ManifestIndex::Finish() {
  // Stable, so that of a key's lines the last one read comes last.
  std::stable_sort(records_.begin(), records_.end(), [this](const Record &a, const Record &b) {
    return std::string_view(text_).substr(a.from, a.keyLength) <
           std::string_view(text_).substr(b.from, b.keyLength);
  });
  // Of each key's lines, the last one.
  size_t kept = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const bool lastOfKey = i + 1 == records_.size() ||
                           Key(i) != std::string_view(text_).substr(records_[i + 1].from,
                                                                     records_[i + 1].keyLength);
    if (lastOfKey) records_[kept++] = records_[i];
  }
  records_.resize(kept);
  records_.shrink_to_fit();
}

bool ManifestIndex::Read(const std::string &path, std::string *error) {
  InputFile in;
  if (!in.Open(path, error)) return false;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  std::string line;
  bool header = true;
  for (;;) {
    const long long n = in.Read(buffer.get(), 1 << 20, error);
    if (n < 0) return false;
    if (n == 0) break;
    for (long long i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (header && line + "\n" != ManifestHeader) {
        *error = "'" + path + "' is no manifest: its first line is not the header";
        return false;
      }
      if (!header) AddLine(line);
      header = false;
      line.clear();
    }
  }
  // A last line without its newline was cut short by a kill.
  if (!line.empty()) ++badLines_;
  if (header) {
    *error = "'" + path + "' is no manifest: it has no header";
    return false;
  }
  Finish();
  return true;
}

std::string_view ManifestIndex::Key(size_t i) const {
  return std::string_view(text_).substr(records_[i].from, records_[i].keyLength);
}

std::string_view ManifestIndex::File(size_t i) const {
  return std::string_view(text_).substr(records_[i].from + records_[i].keyLength,
                                        records_[i].fileLength);
}

std::string ManifestIndex::Sha256(size_t i) const { return HexDigest(records_[i].digest); }

size_t ManifestIndex::Find(std::string_view key) const {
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

bool StartManifest(const std::string &dir, const ManifestIndex &index,
                   const std::vector<bool> &keep, Durability durability, AppendFile *manifest,
                   std::string *error) {
  return WriteNew(dir, ManifestName, durability,
                  [&](std::string &text, auto &flush) {
                    text = ManifestHeader;
                    for (size_t i = 0; i < index.size(); ++i)
                      if (i < keep.size() && keep[i]) {
                        text += ManifestLine(index.Key(i), {std::string(index.File(i)), index.Bytes(i),
                                                         index.Sha256(i)});
                        if (!flush(false)) return;
                      }
                  },
                  error) &&
         manifest->Open(PathIn(dir, ManifestName), error);
}

bool WriteErrors(const std::string &dir,
                 const std::vector<std::pair<std::string, std::string>> &failures,
                 Durability durability, std::string *error) {
  return WriteNew(dir, ErrorsName, durability,
                  [&](std::string &text, auto &flush) {
                    text = ErrorsHeader;
                    for (const auto &f : failures) {
                      text += EscapeField(f.first) + '\t' + EscapeField(f.second) + '\n';
                      if (!flush(false)) return;
                    }
                  },
                  error);
}
