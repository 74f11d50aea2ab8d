/*
 * Judges names by character and as a whole, and folds them for comparison. Two tables answer for
 * single characters: ranges that names escape, and upper-case mappings. IsKeptCharacter consults
 * the first for everything past ASCII, CaseFolded the second, and IsExportedPath holds a whole
 * path to the same character rule. No function here keeps state.
 */
#include "export/NameRules.h"

#include <algorithm>
#include <initializer_list>

#include "Limits.h"
#include "Text.h"
#include "export/ExportDir.h"

namespace {

struct CodeRange {
  char32_t first, last;
};
struct CodeMapping {
  char32_t from, to;
};
#include "export/UnicodeTable.inc"

// Whether `code` is a control, a format character or a separator but the
// space.
bool IsEscapedCharacter(char32_t code) {
  const CodeRange *end = EscapedCharacters + sizeof EscapedCharacters / sizeof *EscapedCharacters;
  // Finds the first range that starts after the code, so only the range before it can hold the
  // code. This needs ranges sorted by their start that do not overlap.
  const CodeRange *r = std::upper_bound(EscapedCharacters, end, code,
                                        [](char32_t c, const CodeRange &x) { return c < x.first; });
  return r != EscapedCharacters && code <= (r - 1)->last;
}

char32_t UpperCase(char32_t code) {
  const CodeMapping *end = UpperCases + sizeof UpperCases / sizeof *UpperCases;
  const CodeMapping *m = std::lower_bound(
      UpperCases, end, code, [](const CodeMapping &x, char32_t c) { return x.from < c; });
  return m != end && m->from == code ? m->to : code;
}

}  // namespace

bool IsOwnFileName(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const char *own : {ManifestName, ErrorsName, SourceName, RunsName, LockName, SumsName}) {
    const std::string_view o = own;
    bool same = name.size() == o.size();
    for (size_t i = 0; same && i < o.size(); ++i) same = lower(name[i]) == lower(o[i]);
    if (same) return true;
  }
  return false;
}

bool IsKeptCharacter(char32_t code) {
  if (code >= 0x80) return !IsEscapedCharacter(code);
  const char c = static_cast<char>(code);
  // The view leaves out the literal's terminator, so NUL is not found and not kept.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_. ()[]&,;'!+=@#${}").find(c) != std::string_view::npos;
}

std::string CaseFolded(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    char32_t code;
    const size_t n = Utf8CharacterAt(name, at, &code);
    if (n == 0) {
      // A byte that starts no UTF-8 character is copied unchanged, and stepping one byte keeps the
      // loop moving.
      folded += name[at++];
      continue;
    }
    AppendUtf8(UpperCase(code), &folded);
    at += n;
  }
  return folded;
}

bool IsPlainNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '-' || c == '_';
}

bool IsExportedPath(std::string_view path) {
  unsigned slot;
  std::string_view name;
  if (!ExportDir::ParseSlotPath(path, &slot, &name)) return false;
  if (name.empty() || name == "." || name == ".." || name.front() == ' ' || name.back() == ' ' ||
      name.back() == '.')
    return false;
  for (size_t at = 0; at < name.size();) {
    char32_t code;
    const size_t n = Utf8CharacterAt(name, at, &code);
    // '%' and '~' pass here because FileNameFor writes them itself, as in 'a%2Fb' or before a
    // hash, while IsKeptCharacter refuses both.
    if (n == 0 || !(IsKeptCharacter(code) || code == '%' || code == '~')) return false;
    at += n;
  }
  return true;
}

std::string SuffixProblem(const std::string &suffix) {
  for (unsigned char c : suffix)
    if (!IsPlainNameByte(c)) return "--suffix may hold only letters, digits, '.', '-' and '_'";
  if (!suffix.empty() && suffix.back() == '.') return "--suffix may not end with '.'";
  // The room held back is what FileNameFor needs for a hash ending and a least piece of the
  // source.
  if (suffix.size() > MaxFileNameBytes - HashEndingBytes - LeastSourceBytes)
    return "--suffix is too long";
  return "";
}
