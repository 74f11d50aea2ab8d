/*
 * Decodes and writes UTF-8, and turns raw bytes into escaped text and back. SequenceAt alone
 * decides what counts as a character; Utf8CharacterAt and PieceAt both rest on it, so decoding and
 * escaping agree on where each one ends. EscapeField leaves no raw tab in a field, which lets
 * SplitFields cut a line at its tabs before UnescapeField restores the bytes. Quoted works on text
 * already escaped and adds the escapes for invisible characters, which EscapeField leaves as they
 * are.
 */
#include "Text.h"

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when it is none.
size_t SequenceAt(std::string_view text, size_t at) {
  // `at` must lie inside the text. The lead bytes C0 and C1 could only start overlong forms, and
  // F5 and up only codes past U+10FFFF, so they get length 0.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  if (n == 1) return 1;
  // No overlong form, no surrogate, nothing past U+10FFFF.
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  // Only the second byte can tell these: E0 80 80 would be an overlong zero, ED A0 80 the
  // surrogate U+D800, and F4 90 80 80 the code U+110000.
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
      (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
    return 0;
  return n;
}

}  // namespace

size_t Utf8CharacterAt(std::string_view text, size_t at, char32_t *code) {
  const size_t n = SequenceAt(text, at);
  if (n == 0) return 0;
  // Indexed by the sequence's length, the bits of the lead byte that belong to the code. For E2 82
  // AC, E2 & 0F is 2, then 2 << 6 | 02 is 82, and 82 << 6 | 2C is 20AC.
  static const unsigned char Marks[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = n == 1 ? static_cast<unsigned char>(text[at])
                      : static_cast<unsigned char>(text[at]) & Marks[n];
  for (size_t i = 1; i < n; ++i) c = c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  *code = c;
  return n;
}

// The size of `code` alone chooses the length, so it should be no surrogate and at most U+10FFFF.
// U+20AC is appended as E2 82 AC.
void AppendUtf8(char32_t code, std::string *out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | code >> 6);
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | code >> 12);
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | code >> 18);
    *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

size_t PieceAt(std::string_view text, size_t at, bool *control) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  const size_t n = SequenceAt(text, at);
  // U+0080 to U+009F is C2 80 to C2 9F; a byte of no character would make
  // the text no UTF-8 (and 80 to 9F alone is a C1 control to a terminal
  // that reads single bytes).
  *control = n == 0 || c < 0x20 || c == 0x7F ||
             (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F);
  // Never 0, so a loop that steps by the result always moves on.
  return n == 0 ? 1 : n;
}

char HexDigit(unsigned value, HexCase letters) {
  static const char Digits[] = "0123456789abcdef";
  const char c = Digits[value & 15];
  return letters == HexCase::Upper && c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the asked case is taken: "4A" is 74 with HexCase::Upper and -1 with Lower.
int HexByte(char high, char low, HexCase letters) {
  const char a = letters == HexCase::Upper ? 'A' : 'a';
  auto value = [a](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= a && c <= a + 5 ? c - a + 10 : -1;
  };
  const int h = value(high), l = value(low);
  return h < 0 || l < 0 ? -1 : h << 4 | l;
}

void HexEscape(unsigned char byte, char *out) {
  out[0] = '\\';
  out[1] = 'x';
  out[2] = HexDigit(byte >> 4, HexCase::Upper);
  out[3] = HexDigit(byte & 15, HexCase::Upper);
}

const char *NamedEscape(char32_t code) {
  return code == '\\' ? "\\\\" : code == '\t' ? "\\t" : code == '\n' ? "\\n"
         : code == '\r' ? "\\r" : nullptr;
}

namespace {

// EscapeField's, or with `rawHighBytes` the earlier lobfetch's form, which
// kept a byte from A0 to FF that starts no character as it was.
std::string Escaped(std::string_view text, bool rawHighBytes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // One byte is enough to look at, since the four named characters are ASCII and no byte of a
    // longer sequence is.
    const char *named = NamedEscape(static_cast<unsigned char>(c));
    if (named) {
      out += named;
      ++i;
      continue;
    }
    bool control;
    const size_t n = PieceAt(text, i, &control);
    // One byte from A0 up is no character: ASCII is all that is one byte.
    if (rawHighBytes && n == 1 && static_cast<unsigned char>(c) >= 0xA0) control = false;
    if (!control) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    // Each byte of the piece gets its own escape, so U+0085 becomes \xC2\x85.
    for (const size_t end = i + n; i < end; ++i) {
      char escaped[4];
      HexEscape(static_cast<unsigned char>(text[i]), escaped);
      out.append(escaped, 4);
    }
  }
  return out;
}

}  // namespace

std::string EscapeField(std::string_view text) { return Escaped(text, false); }

// Decodes first, then escapes the result again and compares, so that a text has no second
// spelling: \x41 decodes to A but is refused, as A is written plain. After false, *text may hold a
// part of the field.
bool UnescapeField(std::string_view field, std::string *text) {
  text->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      *text += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\': *text += '\\'; break;
      case 't': *text += '\t'; break;
      case 'n': *text += '\n'; break;
      case 'r': *text += '\r'; break;
      case 'x': {
        // `i` stands on the x, and both digits must follow inside the field.
        if (i + 2 >= field.size()) return false;
        const int byte = HexByte(field[i + 1], field[i + 2], HexCase::Upper);
        if (byte < 0) return false;
        *text += static_cast<char>(byte);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  // Only the one way EscapeField writes the bytes, or the earlier one.
  return Escaped(*text, false) == field || Escaped(*text, true) == field;
}

// The views point into `line`, which must outlive them. An empty line is one empty field, and a
// tab at the end leaves an empty last field.
size_t SplitFields(std::string_view line, std::string_view *fields, size_t most) {
  size_t count = 0;
  for (size_t from = 0;; from = line.find('\t', from) + 1) {
    // Checked before the write, so `fields` needs room for no more than `most`. With `most` 2,
    // "a", "b" and "c" between tabs return 3: too many, not how many.
    if (count == most) return most + 1;
    const size_t tab = line.find('\t', from);
    fields[count++] = line.substr(from, tab == std::string_view::npos ? line.npos : tab - from);
    if (tab == std::string_view::npos) return count;
  }
}

bool ParseCount(std::string_view field, size_t digits, uint64_t *value) {
  // Nineteen digits are at most 9999999999999999999, which fits 64 bits, so the sum below cannot
  // overflow. "0" passes but "07" does not, which leaves each number one spelling.
  if (field.empty() || field.size() > digits || field.size() > 19 ||
      (field.size() > 1 && field[0] == '0'))
    return false;
  uint64_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = n;
  return true;
}

bool IsInvisible(char32_t c) {
  // Unicode's format characters (category Cf), U+2028 and U+2029, and the
  // fillers that show as nothing.
  static const struct {
    char32_t first, last;
  } Ranges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x200B, 0x200F},
      {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const auto &r : Ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

size_t UnicodeEscape(char32_t code, char *out) {
  size_t n = 0;
  out[n++] = '\\';
  out[n++] = 'u';
  out[n++] = '{';
  int digits = 4;
  while (digits < 6 && code >> (4 * digits)) ++digits;
  for (int d = digits - 1; d >= 0; --d) out[n++] = HexDigit(code >> (4 * d), HexCase::Upper);
  out[n++] = '}';
  return n;
}

std::string Shown(std::string_view text) { return Quoted(EscapeField(text)); }

std::string Quoted(std::string_view escaped) {
  std::string shown = "'";
  for (size_t i = 0; i < escaped.size();) {
    char32_t code = 0;
    const size_t n = Utf8CharacterAt(escaped, i, &code);
    if (n > 0 && IsInvisible(code)) {
      char out[10];
      shown.append(out, UnicodeEscape(code, out));
    } else if (escaped[i] == '\'') {
      // EscapeField has already doubled each backslash of the text, so in Shown's result this one
      // cannot be taken for the text's own.
      shown += "\\'";
    } else {
      // A byte of no character is copied alone, so text that was not escaped first still gets
      // through to its end.
      shown.append(escaped, i, n > 0 ? n : 1);
    }
    i += n > 0 ? n : 1;
  }
  return shown + "'";
}

// With "and" as `last`, three items give "a, b and c", two give "a and b", one stands alone and
// none gives an empty text.
std::string Joined(const std::vector<std::string> &items, const char *last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? std::string(" ") + last + " " : ", ") + items[i];
  return text;
}
