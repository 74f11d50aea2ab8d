// Source to file name: an escaping that can be undone, so distinct sources
// give distinct names, and a hash of the key where the file system would
// take two names for one.
#include "export/Names.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "Encoding.h"
#include "Limits.h"
#include "Sha256.h"
#include "Text.h"
#include "export/ExportDir.h"

namespace {

std::string Escaped(unsigned char c) {
  return {'%', HexDigit(c >> 4, HexCase::Upper), HexDigit(c & 15, HexCase::Upper)};
}

std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Whether Windows takes `name` for a device (CON, NUL, COM1, LPT9, COM¹, with
// any extension and blanks before it), or it is one of the export's own
// files in the folder.
bool Reserved(const std::string &name) {
  if (IsOwnFileName(name)) return true;
  std::string stem = AsciiLowered(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char *d : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (stem == d) return true;
  if (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0) return false;
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xc2\xb9" ||
         number == "\xc2\xb2" || number == "\xc2\xb3";
}

// FNV-1a over the name as it is where case is ignored.
uint64_t FoldedHash(const std::string &folded) {
  uint64_t hash = 14695981039346656037u;
  for (char c : folded) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return hash;
}

std::string PlainNameOf(const KeyList &keys, size_t row, const Naming &naming) {
  const bool named = naming.byName && keys.HasName(row);
  return FileNameFor(named ? keys.Name(row) : keys.Key(row), named, naming.suffix, keys.Key(row),
                     false, naming.encoding);
}

// The name after its folder, if any.
std::string_view WithoutFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One character of a source, as a name writes it: kept, in UTF-8, or as
// the %XX of its bytes. A name is cut only between characters.
struct Character {
  char32_t code;
  uint32_t from;  // its first byte in the source
  uint8_t bytes;  // 0 for a byte that is no character of the encoding
  bool kept;
  bool Is(char c) const { return kept && code == static_cast<unsigned char>(c); }
  // Its bytes as the name writes it.
  size_t Written() const {
    if (!kept) return 3 * std::max<size_t>(bytes, 1);
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
};

std::vector<Character> CharactersOf(std::string_view source, const TextEncoding &encoding) {
  std::vector<Character> characters;
  characters.reserve(source.size());
  for (size_t at = 0; at < source.size();) {
    char32_t code = 0;
    const size_t n = encoding.CharacterAt(source, at, &code);
    characters.push_back({code, static_cast<uint32_t>(at), static_cast<uint8_t>(n),
                          n > 0 && IsKeptCharacter(code)});
    at += std::max<size_t>(n, 1);
  }
  return characters;
}

// Characters [from, to) of `source` as the name writes them, after *out.
void Write(const std::vector<Character> &characters, size_t from, size_t to,
           std::string_view source, std::string *out) {
  for (size_t i = from; i < to; ++i) {
    const Character &c = characters[i];
    if (c.kept) {
      AppendUtf8(c.code, out);
      continue;
    }
    for (size_t k = 0; k < std::max<size_t>(c.bytes, 1); ++k)
      *out += Escaped(static_cast<unsigned char>(source[c.from + k]));
  }
}

size_t Bytes(const std::vector<Character> &characters, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += characters[i].Written();
  return n;
}

}  // namespace

std::string FileNameFor(std::string_view source, bool keepExtension, const std::string &suffix,
                        std::string_view key, bool hashed, const TextEncoding *encoding) {
  if (source.empty()) {
    // The empty text is "%", which no character writes alone.
    const std::string hash =
        hashed ? "~" + Sha256::Of(std::string(key)).substr(0, KeyHashDigits) : "";
    return "%" + hash + suffix;
  }
  std::vector<Character> characters = CharactersOf(source, encoding ? *encoding : Utf8Encoding());
  // What Windows would drop or take otherwise, and what a shell would read
  // as an option, written as escapes where it stands.
  Character &first = characters.front(), &last = characters.back();
  if (first.Is('-') || first.Is('.') || first.Is(' ')) first.kept = false;
  if (last.Is('.') || last.Is(' ')) last.kept = false;
  std::string name;
  Write(characters, 0, characters.size(), source, &name);
  if (Reserved(name + suffix)) {
    first.kept = false;
    name.clear();
    Write(characters, 0, characters.size(), source, &name);
  }

  // The extension stays after the hash; a dot at the start is escaped.
  size_t dot = characters.size();
  if (keepExtension)
    for (size_t i = characters.size(); i-- > 1;)
      if (characters[i].Is('.')) {
        dot = i;
        break;
      }
  const size_t room = MaxFileNameBytes - std::min(MaxFileNameBytes, suffix.size());
  size_t extension = Bytes(characters, dot, characters.size());
  if (extension + LeastSourceBytes + HashEndingBytes > room) {  // an extension too long
    dot = characters.size();
    extension = 0;
  }
  const bool tooLong = name.size() > room;
  if (!hashed && !tooLong) return name + suffix;
  // Cut between characters, so that none, and no escape, is split.
  size_t stemEnd = dot, stem = Bytes(characters, 0, dot);
  while (stemEnd > 0 && stem + extension + HashEndingBytes > room)
    stem -= characters[--stemEnd].Written();
  std::string cut;
  Write(characters, 0, stemEnd, source, &cut);
  cut += "~" + Sha256::Of(std::string(key)).substr(0, KeyHashDigits);
  Write(characters, dot, characters.size(), source, &cut);
  return cut + suffix;
}

std::string FilePathFor(const KeyList &keys, size_t row, const Naming &naming) {
  const bool named = naming.byName && keys.HasName(row);
  const std::string_view key = keys.Key(row);
  const std::string name = FileNameFor(named ? keys.Name(row) : key, named, naming.suffix, key,
                                       keys.Hashed(row), naming.encoding);
  return naming.fanOut ? ExportDir::SlotPath(ExportDir::SlotOf(key), name) : name;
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
      entries.push_back({FoldedHash(CaseFolded(PlainNameOf(*keys, row, naming))),
                         static_cast<uint32_t>(row)});
  for (size_t i = 0; i < taken.size(); ++i)
    entries.push_back({FoldedHash(CaseFolded(WithoutFolder(taken[i]))),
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
        names.emplace_back(CaseFolded(name), index);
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
