// Source to file name: an escaping that can be undone, so distinct sources
// give distinct names, and a hash of the key where the file system would
// take two names for one.
#include "export/Names.h"

#include <algorithm>
#include <cstdint>

#include "Limits.h"
#include "Sha256.h"

namespace {

std::string Escaped(unsigned char c) {
  static const char Digits[] = "0123456789ABCDEF";
  return {'%', Digits[c >> 4], Digits[c & 15]};
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string text) {
  for (char &c : text) c = Lower(c);
  return text;
}

// Whether Windows takes `name` for a device (CON, NUL, COM1, LPT9, with any
// extension), or it is one of the export's own files in the folder.
bool Reserved(const std::string &name) {
  if (IsOwnFileName(name)) return true;
  const std::string lower = Lowered(name);
  const std::string stem = lower.substr(0, lower.find('.'));
  static const char *const Devices[] = {"con", "prn", "aux", "nul"};
  for (const char *d : Devices)
    if (stem == d) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// FNV-1a over the name as it is where case is ignored.
uint64_t FoldedHash(const std::string &name) {
  uint64_t hash = 14695981039346656037u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 1099511628211u;
  return hash;
}

std::string PlainNameOf(const KeyList &keys, size_t row, const Naming &naming) {
  const bool named = naming.byName && keys.HasName(row);
  return FileNameFor(named ? keys.Name(row) : keys.Key(row), named, naming.suffix, nullptr);
}

// The name after its folder, if any.
std::string_view WithoutFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FileNameFor(std::string_view source, bool keepExtension, const std::string &suffix,
                        const std::string_view *hashKey) {
  std::string name;
  for (unsigned char c : source)
    name += IsPlainNameByte(c) ? std::string(1, static_cast<char>(c)) : Escaped(c);
  if (name.empty()) name = "%";
  if (name[0] == '-' || name[0] == '.')
    name = Escaped(static_cast<unsigned char>(name[0])) + name.substr(1);
  if (name.back() == '.') {
    name.pop_back();
    name += Escaped('.');
  }
  if (Reserved(name + suffix)) name = Escaped(static_cast<unsigned char>(name[0])) + name.substr(1);

  // The extension stays after the hash; a dot at the start is escaped.
  size_t dot = keepExtension ? name.rfind('.') : std::string::npos;
  if (dot == std::string::npos || dot == 0) dot = name.size();
  std::string stem = name.substr(0, dot), extension = name.substr(dot);
  const size_t room = MaxFileNameBytes - std::min(MaxFileNameBytes, suffix.size());
  if (extension.size() + LeastSourceBytes + HashEndingBytes > room) {  // an extension too long
    stem += extension;
    extension.clear();
  }
  const bool tooLong = stem.size() + extension.size() > room;
  if (!hashKey && !tooLong) return stem + extension + suffix;
  if (stem.size() + extension.size() + HashEndingBytes > room) {
    // Cut where no escape is split.
    size_t cut = room - extension.size() - HashEndingBytes;
    for (size_t back = 1; back <= 2 && cut >= back; ++back)
      if (stem[cut - back] == '%') cut -= back;
    stem.resize(cut);
  }
  const std::string key = hashKey ? std::string(*hashKey) : std::string(source);
  return stem + "~" + Sha256::Of(key).substr(0, KeyHashDigits) + extension + suffix;
}

std::string FilePathFor(const KeyList &keys, size_t row, const Naming &naming) {
  const bool named = naming.byName && keys.HasName(row);
  const std::string_view key = keys.Key(row);
  const std::string name = FileNameFor(named ? keys.Name(row) : key, named, naming.suffix,
                                       keys.Hashed(row) ? &key : nullptr);
  return naming.fanOut ? SlotFolder(FanOutSlot(key)) + "/" + name : name;
}

void MarkCollisions(KeyList *keys, const Naming &naming, const std::vector<bool> &skip,
                    const std::vector<std::string_view> &taken) {
  // Rows and taken names by the hash of their folded names: those that may
  // be equal are neighbours, and only they are compared in full.
  struct Entry {
    uint64_t hash;
    uint32_t index;  // a row, or with the top bit a taken name
  };
  constexpr uint32_t TakenBit = 0x80000000u;
  std::vector<Entry> entries;
  entries.reserve(keys->size() + taken.size());
  for (size_t row = 0; row < keys->size(); ++row)
    if (keys->Problem(row) == KeyProblem::None)
      entries.push_back({FoldedHash(PlainNameOf(*keys, row, naming)), static_cast<uint32_t>(row)});
  for (size_t i = 0; i < taken.size(); ++i)
    entries.push_back({FoldedHash(std::string(WithoutFolder(taken[i]))),
                       static_cast<uint32_t>(i) | TakenBit});
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
  for (size_t from = 0; from < entries.size();) {
    size_t to = from + 1;
    while (to < entries.size() && entries[to].hash == entries[from].hash) ++to;
    if (to - from > 1) {
      // The few that share a hash, by their folded names: a run of two or
      // more equal names, one of them a row's, is a collision.
      std::vector<std::pair<std::string, uint32_t>> names;
      for (size_t i = from; i < to; ++i) {
        const uint32_t index = entries[i].index;
        const std::string name = index & TakenBit
                                     ? std::string(WithoutFolder(taken[index & ~TakenBit]))
                                     : PlainNameOf(*keys, index, naming);
        names.emplace_back(Lowered(name), index);
      }
      std::sort(names.begin(), names.end());
      for (size_t a = 0; a < names.size();) {
        size_t b = a + 1;
        while (b < names.size() && names[b].first == names[a].first) ++b;
        for (size_t k = a; b - a > 1 && k < b; ++k) {
          const uint32_t index = names[k].second;
          if (!(index & TakenBit) && !(index < skip.size() && skip[index]))
            keys->SetHashed(index);
        }
        a = b;
      }
    }
    from = to;
  }
}
