/*
 * Lists the manifest's files as checksum lines, reading the whole manifest before the new file is
 * begun, so an unreadable manifest writes nothing.
 */
#include "export/Sums.h"

#include "export/NameRules.h"

std::string SumsLine(std::string_view sha256, std::string_view file) {
  std::string name;
  bool escaped = false;
  for (const char c : file) {
    const char *as = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    escaped = escaped || as;
    if (as)
      name += as;
    else
      name += c;
  }
  // The leading backslash marks a line whose name is escaped: a\b with hash H gives \H, two
  // spaces, then a\\b.
  return (escaped ? "\\" : "") + std::string(sha256) + "  " + name + '\n';
}

bool WriteSums(const Folder &dir, const TextEncoding &encoding, Durability durability,
               std::string *error) {
  ManifestIndex index(encoding);
  if (!index.Read(dir, error)) return false;
  return WriteNew(dir, SumsName, durability,
                  [&](std::string &text, auto &flush) {
                    for (size_t i = 0; i < index.size(); ++i) {
                      text += SumsLine(index.Sha256(i), index.File(i));
                      // A false flush ends the listing early.
                      if (!flush(false)) return;
                    }
                  },
                  error);
}
