#include "export/Manifest.h"

#include <cstdlib>

namespace {

bool IsHexDigest(const std::string &s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Writes `text` to DIR/name, replacing the file in one step.
bool WriteNew(const std::string &dir, const char *name, const std::string &text,
              std::string *error) {
  NewFile file;
  return file.Create(PathIn(dir, name), NewFileOptions(), error) &&
         file.Write(text.data(), text.size(), error) && file.Commit(error);
}

}  // namespace

std::string EscapeField(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool UnescapeField(const std::string &field, std::string *text) {
  text->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      *text += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\': *text += '\\'; break;
      case 't': *text += '\t'; break;
      case 'n': *text += '\n'; break;
      case 'r': *text += '\r'; break;
      default: return false;
    }
  }
  return true;
}

std::string ManifestLine(const std::string &key, const ManifestEntry &entry) {
  return EscapeField(key) + '\t' + entry.file + '\t' + std::to_string(entry.bytes) + '\t' +
         entry.sha256 + '\n';
}

std::map<std::string, ManifestEntry> ParseManifest(const std::string &text) {
  std::map<std::string, ManifestEntry> entries;
  size_t at = text.find('\n');  // after the header
  while (at != std::string::npos && at + 1 < text.size()) {
    const size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) break;  // cut short
    const std::string line = text.substr(at + 1, end - at - 1);
    at = end;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    std::string key;
    if (fields.size() != 4 || !UnescapeField(fields[0], &key) || fields[1].empty() ||
        fields[2].empty() || fields[2].find_first_not_of("0123456789") != std::string::npos ||
        !IsHexDigest(fields[3]))
      continue;
    entries[key] = ManifestEntry{fields[1], std::strtoull(fields[2].c_str(), nullptr, 10),
                                 fields[3]};
  }
  return entries;
}

bool KeptEntries(const std::string &dir, std::map<std::string, ManifestEntry> *kept,
                 std::string *error) {
  const std::string path = PathIn(dir, ManifestName);
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  for (auto &entry : ParseManifest(text)) {
    uint64_t size;
    if (FileSize(PathIn(dir, entry.second.file), &size) && size == entry.second.bytes)
      kept->insert(entry);
  }
  return true;
}

bool StartManifest(const std::string &dir, const std::map<std::string, ManifestEntry> &entries,
                   AppendFile *manifest, std::string *error) {
  std::string text = ManifestHeader;
  for (const auto &entry : entries) text += ManifestLine(entry.first, entry.second);
  return WriteNew(dir, ManifestName, text, error) &&
         manifest->Open(PathIn(dir, ManifestName), error);
}

bool WriteErrors(const std::string &dir,
                 const std::vector<std::pair<std::string, std::string>> &failures,
                 std::string *error) {
  std::string text = ErrorsHeader;
  for (const auto &f : failures) text += EscapeField(f.first) + '\t' + EscapeField(f.second) + '\n';
  return WriteNew(dir, ErrorsName, text, error);
}
