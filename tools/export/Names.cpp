// Key to file name: an escaping that can be undone, so distinct keys give
// distinct names, and that writes no letter in upper case, so they stay
// distinct where the file system ignores case.
#include "export/Names.h"

#include "Limits.h"
#include "Sha256.h"
#include "export/Manifest.h"

namespace {

// Hex digits of the key's hash that end a cut name, with the '~' before them.
constexpr size_t CutEndingBytes = 1 + 16;
// The least of a key that a name keeps beside the longest suffix.
constexpr size_t LeastKeyBytes = 23;

bool Kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

void Escape(std::string &out, unsigned char c) {
  static const char Digits[] = "0123456789ABCDEF";
  out += '%';
  out += Digits[c >> 4];
  out += Digits[c & 15];
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether Windows takes `name` for a device (CON, NUL, COM1, LPT9, with any
// extension), or it is one of the export's own files in the folder.
bool Reserved(const std::string &name) {
  std::string lower;
  for (char c : name) lower += Lower(c);
  if (lower == ManifestName || lower == ErrorsName) return true;
  const std::string stem = lower.substr(0, lower.find('.'));
  static const char *const Devices[] = {"con", "prn", "aux", "nul"};
  for (const char *d : Devices)
    if (stem == d) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::string SuffixProblem(const std::string &suffix) {
  for (unsigned char c : suffix)
    if (!Kept(static_cast<unsigned char>(Lower(static_cast<char>(c)))))
      return "--suffix may hold only letters, digits, '.', '-' and '_'";
  if (!suffix.empty() && suffix.back() == '.') return "--suffix may not end with '.'";
  if (suffix.size() > MaxFileNameBytes - CutEndingBytes - LeastKeyBytes)
    return "--suffix is too long";
  return "";
}

std::string FileNameFor(const std::string &key, const std::string &suffix) {
  if (key.empty()) return "%" + suffix;
  std::string name;
  for (unsigned char c : key) {
    if (Kept(c)) name += static_cast<char>(c);
    else Escape(name, c);
  }
  if (name[0] == '.') {
    name.erase(0, 1);
    std::string escaped;
    Escape(escaped, '.');
    name.insert(0, escaped);
  }
  if (name.back() == '.') {
    name.pop_back();
    Escape(name, '.');
  }
  if (Reserved(name + suffix)) {
    std::string escaped;
    Escape(escaped, static_cast<unsigned char>(name[0]));
    name = escaped + name.substr(1);
  }
  const size_t room = MaxFileNameBytes - suffix.size();
  if (name.size() > room) {
    size_t cut = room - CutEndingBytes;
    for (size_t back = 1; back <= 2 && cut >= back; ++back)
      if (name[cut - back] == '%') cut -= back;
    name = name.substr(0, cut) + "~" + Sha256::Of(key).substr(0, CutEndingBytes - 1);
  }
  return name + suffix;
}
