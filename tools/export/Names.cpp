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

namespace {

std::string Escaped(unsigned char c) {
  static const char Digits[] = "0123456789ABCDEF";
  return {'%', Digits[c >> 4], Digits[c & 15]};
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
  return FileNameFor(named ? keys.Name(row) : keys.Key(row), named, naming.suffix, nullptr,
                     naming.encoding);
}

// The name after its folder, if any.
std::string_view WithoutFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One piece of a name as it is written: a character kept, in UTF-8, or the
// %XX of the bytes of one that is not. A name is cut only between pieces.
struct Piece {
  std::string text;
  bool kept;
  bool Is(char c) const { return kept && text.size() == 1 && text[0] == c; }
};

std::vector<Piece> PiecesOf(std::string_view source, const TextEncoding &encoding) {
  std::vector<Piece> pieces;
  for (size_t at = 0; at < source.size();) {
    char32_t code = 0;
    const size_t n = encoding.CharacterAt(source, at, &code);
    Piece piece{"", n > 0 && IsKeptCharacter(code)};
    if (piece.kept)
      AppendUtf8(code, &piece.text);
    else
      for (size_t i = 0; i < std::max<size_t>(n, 1); ++i)
        piece.text += Escaped(static_cast<unsigned char>(source[at + i]));
    pieces.push_back(std::move(piece));
    at += std::max<size_t>(n, 1);
  }
  return pieces;
}

// A kept piece written as an escape, as where it stands it would not do.
void Escape(Piece *piece) {
  if (!piece->kept) return;
  std::string escaped;
  for (unsigned char c : piece->text) escaped += Escaped(c);
  *piece = {escaped, false};
}

std::string Joined(const std::vector<Piece> &pieces, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += pieces[i].text;
  return text;
}

size_t Bytes(const std::vector<Piece> &pieces, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += pieces[i].text.size();
  return n;
}

}  // namespace

std::string FileNameFor(std::string_view source, bool keepExtension, const std::string &suffix,
                        const std::string_view *hashKey, const TextEncoding *encoding) {
  static const TextEncoding Utf8;
  std::vector<Piece> pieces = PiecesOf(source, encoding ? *encoding : Utf8);
  if (pieces.empty()) pieces.push_back({"%", false});
  // What Windows would drop or take otherwise, and what a shell would read
  // as an option, written as escapes where it stands.
  if (pieces.front().Is('-') || pieces.front().Is('.') || pieces.front().Is(' '))
    Escape(&pieces.front());
  if (pieces.back().Is('.') || pieces.back().Is(' ')) Escape(&pieces.back());
  if (Reserved(Joined(pieces, 0, pieces.size()) + suffix)) Escape(&pieces.front());

  // The extension stays after the hash; a dot at the start is escaped.
  size_t dot = pieces.size();
  if (keepExtension)
    for (size_t i = pieces.size(); i-- > 1;)
      if (pieces[i].Is('.')) {
        dot = i;
        break;
      }
  const size_t room = MaxFileNameBytes - std::min(MaxFileNameBytes, suffix.size());
  size_t extension = Bytes(pieces, dot, pieces.size());
  if (extension + LeastSourceBytes + HashEndingBytes > room) {  // an extension too long
    dot = pieces.size();
    extension = 0;
  }
  size_t stemEnd = dot;
  const bool tooLong = Bytes(pieces, 0, dot) + extension > room;
  if (!hashKey && !tooLong) return Joined(pieces, 0, pieces.size()) + suffix;
  // Cut between pieces, so that no character or escape is split.
  while (stemEnd > 0 && Bytes(pieces, 0, stemEnd) + extension + HashEndingBytes > room) --stemEnd;
  const std::string key = hashKey ? std::string(*hashKey) : std::string(source);
  return Joined(pieces, 0, stemEnd) + "~" + Sha256::Of(key).substr(0, KeyHashDigits) +
         Joined(pieces, dot, pieces.size()) + suffix;
}

std::string FilePathFor(const KeyList &keys, size_t row, const Naming &naming) {
  const bool named = naming.byName && keys.HasName(row);
  const std::string_view key = keys.Key(row);
  const std::string name = FileNameFor(named ? keys.Name(row) : key, named, naming.suffix,
                                       keys.Hashed(row) ? &key : nullptr, naming.encoding);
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
