/*
 * Turns bytes in a database's encoding into printable UTF-8 fields and back, without losing a
 * byte. Open picks UTF-8 or a code page; for a code page it has the decoding tables single_ and
 * trails_ filled, and FindForms then inverts them into the sorted list forms_. Field decodes with
 * CharacterAt and checks each character against FormOf, while FromField encodes with FormOf and
 * accepts a result only if Field writes the same text again.
 */
#include "Encoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Text.h"

namespace {

// The code page that `name` (in lower case) names in one of its usual
// forms: "cp1252", "cp-1252", "windows-1252" or "1252"; 0 for none.
unsigned CodePageNamed(const std::string &name) {
  std::string digits = name;
  // The longer prefixes come first: "cp" tried before "cp-" would leave "-1252", which the digit
  // check refuses.
  for (const char *prefix : {"windows-", "cp-", "cp"})
    if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
      digits = name.substr(std::char_traits<char>::length(prefix));
      break;
    }
  // Five digits at most keep the number in range, and the digits-only test refuses the signs and
  // spaces strtoul would accept.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
}

}  // namespace

TextEncoding::TextEncoding() : name_("utf-8") {}
TextEncoding::~TextEncoding() = default;

const TextEncoding &Utf8Encoding() {
  static const TextEncoding utf8;
  return utf8;
}

// The former name and tables are dropped before the new name is checked, so a failed call does not
// keep the earlier encoding.
bool TextEncoding::Open(const std::string &name, std::string *error) {
  std::string lower;
  for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  name_ = lower;
  single_.clear();
  trails_.clear();
  if (lower == "utf-8" || lower == "utf8") {
    utf8_ = true;
    name_ = "utf-8";
    return true;
  }
  utf8_ = false;
  const unsigned codePage = CodePageNamed(lower);
  if (codePage == 0) {
    *error = "--encoding takes utf-8 or a code page such as cp1252 (1252, windows-1252), not '" +
             name + "'";
    return false;
  }
  // One name for each, whichever form it was given in.
  name_ = "cp" + std::to_string(codePage);
  // 65001 is Windows' number for UTF-8, so "cp65001" ends in the same state as "utf-8".
  if (codePage == 65001) {
    utf8_ = true;
    name_ = "utf-8";
    return true;
  }
  single_.assign(256, Invalid);
  trails_.resize(256);
  if (!ReadCodePage(codePage, this, error)) return false;
  FindForms(codePage);
  return true;
}

// Lists each character's form; where more than one form reads as it, the
// one the code page writes it in, so that only that one is the character.
void TextEncoding::FindForms(unsigned codePage) {
  std::vector<std::pair<char32_t, uint32_t>> all;
  for (uint32_t b = 0; b < 256; ++b) {
    if (single_[b] != Lead) {
      if (single_[b] != Invalid) all.emplace_back(single_[b], b);
      continue;
    }
    // A pair is packed with its lead byte above its trail byte, 95 5C as 0x955C, and TwoBytes
    // marks it as a pair for FormOf.
    for (uint32_t t = 0; t < 256 && trails_[b]; ++t)
      if ((*trails_[b])[t] != Invalid) all.emplace_back((*trails_[b])[t], TwoBytes | b << 8 | t);
  }
  // FormOf's binary search needs this order. Being stable, the sort leaves the forms of one
  // character in ascending byte order, so the lowest is kept when none matches the written one.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  forms_.clear();
  for (size_t from = 0; from < all.size();) {
    size_t to = from + 1;
    while (to < all.size() && all[to].first == all[from].first) ++to;
    size_t kept = from;
    unsigned char bytes[2];
    const size_t n = to - from == 1 ? 0 : WrittenForm(codePage, all[from].first, bytes);
    const uint32_t written = n == 1 ? bytes[0] : TwoBytes | bytes[0] << 8 | bytes[1];
    for (size_t i = from; n > 0 && i < to; ++i)
      if (all[i].second == written) kept = i;
    forms_.push_back(all[kept]);
    from = to;
  }
}

// Returns how many bytes it wrote, 0 if the code page lacks the character; the caller provides
// room for two.
size_t TextEncoding::FormOf(char32_t code, unsigned char *bytes) const {
  const auto at = std::lower_bound(forms_.begin(), forms_.end(), code,
                                   [](const auto &form, char32_t c) { return form.first < c; });
  if (at == forms_.end() || at->first != code) return 0;
  if (!(at->second & TwoBytes)) {
    bytes[0] = static_cast<unsigned char>(at->second);
    return 1;
  }
  bytes[0] = static_cast<unsigned char>(at->second >> 8);
  bytes[1] = static_cast<unsigned char>(at->second);
  return 2;
}

std::string TextEncoding::Field(std::string_view bytes) const {
  if (utf8_) return EscapeField(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    size_t n = CharacterAt(bytes, at, &code);
    unsigned char form[2];
    // A form other than the listed one counts as no character, and only its first byte is escaped
    // before reading resumes at the next. Were 87 54 such a form in cp932, the field would be
    // \x87T.
    if (n > 0 && (FormOf(code, form) != n || std::memcmp(form, bytes.data() + at, n) != 0)) n = 0;
    const char *named = n == 0 ? nullptr : NamedEscape(code);
    if (named) {
      out += named;
    } else if (n > 0 && code >= 0x20 && (code < 0x7F || code > 0x9F)) {
      AppendUtf8(code, &out);
    } else {
      // No character, or a control: its bytes, each \xHH.
      for (size_t i = 0; i < (n == 0 ? 1 : n); ++i) {
        char escaped[4];
        HexEscape(static_cast<unsigned char>(bytes[at + i]), escaped);
        out.append(escaped, 4);
      }
    }
    at += n == 0 ? 1 : n;
  }
  return out;
}

bool TextEncoding::FromField(std::string_view field, std::string *bytes) const {
  bytes->clear();
  if (utf8_) return UnescapeField(field, bytes) && EscapeField(*bytes) == field;
  for (size_t i = 0; i < field.size();) {
    char32_t code = 0;
    size_t n = 0;
    // The byte is taken without asking whether it belongs to a character; the comparison at the
    // end decides that. In cp932 \x95\x5C gives 95 5C, which Field writes as one letter, so the
    // field is refused.
    if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'x') {
      const int byte = i + 3 < field.size() ? HexByte(field[i + 2], field[i + 3], HexCase::Upper)
                                            : -1;
      if (byte < 0) return false;
      *bytes += static_cast<char>(byte);
      i += 4;
      continue;
    }
    if (field[i] == '\\') {
      // A backslash at the very end yields '\0' here and is refused like an unknown escape.
      const char c = i + 1 < field.size() ? field[i + 1] : '\0';
      code = c == '\\' ? U'\\' : c == 't' ? U'\t' : c == 'n' ? U'\n' : c == 'r' ? U'\r' : 0;
      if (code == 0) return false;
      n = 2;
    } else if ((n = Utf8CharacterAt(field, i, &code)) == 0) {
      return false;
    }
    unsigned char form[2];
    const size_t length = FormOf(code, form);
    if (length == 0) return false;
    bytes->append(reinterpret_cast<const char *>(form), length);
    // Advances by the length in the field, not in the code page: a kanji can take three bytes here
    // and two there.
    i += n;
  }
  // Only the one field Field writes for these bytes.
  return Field(*bytes) == field;
}

std::string TextEncoding::Shown(std::string_view bytes) const { return Quoted(Field(bytes)); }

// Returns the bytes the character takes, or 0 for none, leaving code unset in the code page case;
// at must lie inside bytes.
size_t TextEncoding::CharacterAt(std::string_view bytes, size_t at, char32_t *code) const {
  if (utf8_) return Utf8CharacterAt(bytes, at, code);
  const unsigned char first = static_cast<unsigned char>(bytes[at]);
  const char32_t c = single_[first];
  if (c == Invalid) return 0;
  if (c != Lead) {
    *code = c;
    return 1;
  }
  if (at + 1 >= bytes.size() || !trails_[first]) return 0;
  const char32_t pair = (*trails_[first])[static_cast<unsigned char>(bytes[at + 1])];
  // The lead byte alone is then no character, so in cp932 95 0A becomes \x95 followed by \n.
  if (pair == Invalid) return 0;
  *code = pair;
  return 2;
}
