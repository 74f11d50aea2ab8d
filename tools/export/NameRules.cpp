#include "export/NameRules.h"

#include <initializer_list>

#include "Limits.h"
#include "Sha256.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsNameByte(unsigned char c) { return IsPlainNameByte(c) || c == '%' || c == '~'; }

}  // namespace

bool IsOwnFileName(std::string_view name) {
  for (const char *own : {ManifestName, ErrorsName, SourceName, LockName}) {
    const std::string_view o = own;
    bool same = name.size() == o.size();
    for (size_t i = 0; same && i < o.size(); ++i)
      same = (name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]) == o[i];
    if (same) return true;
  }
  return false;
}

bool IsPlainNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '-' || c == '_';
}

unsigned FanOutSlot(std::string_view key) {
  const std::string hex = Sha256::Of(std::string(key));
  return static_cast<unsigned>(HexDigit(hex[0]) << 4 | HexDigit(hex[1]));
}

std::string SlotFolder(unsigned slot) {
  static const char Digits[] = "0123456789abcdef";
  return {Digits[slot >> 4 & 15], Digits[slot & 15]};
}

bool SlotOfFolder(std::string_view folder, unsigned *slot) {
  if (folder.size() != 2 || HexDigit(folder[0]) < 0 || HexDigit(folder[1]) < 0) return false;
  *slot = static_cast<unsigned>(HexDigit(folder[0]) << 4 | HexDigit(folder[1]));
  return true;
}

bool IsExportedPath(std::string_view path) {
  const size_t slash = path.find('/');
  unsigned slot;
  if (slash != std::string_view::npos && !SlotOfFolder(path.substr(0, slash), &slot))
    return false;
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!IsNameByte(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string SuffixProblem(const std::string &suffix) {
  for (unsigned char c : suffix)
    if (!IsPlainNameByte(c)) return "--suffix may hold only letters, digits, '.', '-' and '_'";
  if (!suffix.empty() && suffix.back() == '.') return "--suffix may not end with '.'";
  if (suffix.size() > MaxFileNameBytes - HashEndingBytes - LeastSourceBytes)
    return "--suffix is too long";
  return "";
}
