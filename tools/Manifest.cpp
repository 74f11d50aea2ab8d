/*
 * Turns manifest entries into tab-separated lines and reads them back into a map by key. Escaping
 * keeps raw tabs and line breaks out of the key, so the parser can split on them first and
 * unescape the key afterwards. A line that does not fit the form is skipped, and reading goes on
 * with the next.
 */
#include "Manifest.h"

#include <cstdlib>
#include <vector>

std::string EscapeField(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // Doubled, so that a key holding a backslash and a t (written \\t) stays distinct from one
      // holding a tab (written \t).
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Undoes EscapeField; false on an escape it never writes.
bool Unescape(const std::string &field, std::string *out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      *out += field[i];
      continue;
    }
    // Steps onto the escaped character; a field that ends in a lone backslash is refused.
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// Upper-case digits fail too, and with them the whole line.
bool IsHexDigest(const std::string &s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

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
    // Moved on before the checks, so that the continue below cannot read the same line again.
    at = end;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    std::string key;
    if (fields.size() != 4 || !Unescape(fields[0], &key) || fields[1].empty() ||
        fields[2].empty() || fields[2].find_first_not_of("0123456789") != std::string::npos ||
        !IsHexDigest(fields[3]))
      continue;
    // A key listed twice keeps its later line.
    entries[key] = ManifestEntry{fields[1], std::strtoull(fields[2].c_str(), nullptr, 10),
                                 fields[3]};
  }
  return entries;
}
