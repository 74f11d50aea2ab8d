// Key to file name: an escaping that can be undone, so distinct keys give
// distinct names, and that writes no letter in upper case, so they stay
// distinct where the file system ignores case.
#include "FileNames.h"

#include "Sha256.h"

namespace {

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
  if (lower == "manifest.tsv" || lower == "errors.tsv") return true;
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
  if (suffix.size() > MaxFileNameBytes - TemporaryEndingBytes - 40)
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
  // Neither a hidden file nor one whose name ends in a dot.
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
  const size_t room = MaxFileNameBytes - TemporaryEndingBytes - suffix.size();
  if (name.size() > room) {
    // Cut where no escape is split; '~' is never kept, so a cut name cannot
    // be taken for a whole one.
    size_t cut = room - 17;
    for (size_t back = 1; back <= 2 && cut >= back; ++back)
      if (name[cut - back] == '%') cut -= back;
    name = name.substr(0, cut) + "~" + Sha256::Of(key).substr(0, 16);
  }
  return name + suffix;
}

std::string TemporaryName(const std::string &name, unsigned long long unique) {
  static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string ending = ".~";
  for (int i = 0; i < 10; ++i, unique /= 36) ending += Digits[unique % 36];
  return name + ending;
}

bool IsTemporaryName(const std::string &name) {
  const size_t at = name.rfind(".~");
  if (at == std::string::npos || name.size() - at != TemporaryEndingBytes) return false;
  for (size_t i = at + 2; i < name.size(); ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z')))
      return false;
  return true;
}
