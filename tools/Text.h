// Texts on one line: the fields of an export's manifest.tsv and errors.tsv,
// every key and path a message shows, and a list in a message. Nothing that
// a terminal would take for a command reaches it raw, and each is UTF-8
// whatever its bytes: C0 controls, DEL, the C1 controls (U+0080 to U+009F)
// and every byte that starts no UTF-8 character are written \xHH; in a
// message, characters that are not seen \u{XXXX}. Here too the UTF-8 and
// the hex digits every text of lobfetch's reads and writes.
#ifndef LOBFETCH_TOOL_TEXT_H
#define LOBFETCH_TOOL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

// `text` with \ written \\, tab, newline and carriage return \t, \n, \r,
// and every other control and every byte that starts no character \xHH
// (upper-case hex), so that any bytes make one field of one line in UTF-8,
// and the field gives back exactly those bytes.
std::string EscapeField(std::string_view text);
// How a field writes the character `code` by name (\\, \t, \n, \r); null
// for any other.
const char *NamedEscape(char32_t code);
// Undoes EscapeField; false for a field EscapeField never writes, so that
// every field taken re-encodes to itself. The one other form taken is the
// earlier lobfetch's, which wrote a byte from A0 to FF that starts no
// character as it was: files it wrote are still read.
bool UnescapeField(std::string_view field, std::string *text);
// The fields of `line`, split at its tabs, into fields[0] to fields[most - 1]:
// how many it has, or most + 1 when it has more.
size_t SplitFields(std::string_view line, std::string_view *fields, size_t most);
// A count as a field writes one: 1 to `digits` (at most 19) decimal digits,
// no leading zero, into *value. False for anything else.
bool ParseCount(std::string_view field, size_t digits, uint64_t *value);

// A path or an argument as a message shows it: Quoted(EscapeField(text)).
std::string Shown(std::string_view text);
// A field (EscapeField, TextEncoding::Field) between single quotes, with a
// single quote inside written \' and every invisible format character
// \u{XXXX} (IsInvisible), so that what is shown is what is there.
std::string Quoted(std::string_view field);

// Whether a message writes the character `code` \u{XXXX} rather than
// raw: those that are not seen yet change what is, such as the bidi
// controls (U+202E turns the text after it around), the zero-width ones
// and the other format characters, and the line and paragraph separators.
bool IsInvisible(char32_t code);
// Writes \u{X...} of `code`, upper-case hex of at least four digits, to
// `out` (room for 10): how many characters.
size_t UnicodeEscape(char32_t code, char *out);

// The length of the piece of `text` at `at`: a UTF-8 character, or a byte
// that starts none; *control tells whether it is one that EscapeField
// writes \xHH, byte by byte (C0 but the named ones, DEL, C1, a byte that
// starts no character).
size_t PieceAt(std::string_view text, size_t at, bool *control);
// The length of the well-formed UTF-8 character at `at` of `text`, with its
// code point in *code, or 0 when the bytes there are none.
size_t Utf8CharacterAt(std::string_view text, size_t at, char32_t *code);
// The UTF-8 form of code point `code`, appended to *out.
void AppendUtf8(char32_t code, std::string *out);

// Hex digits in one case: upper for what a person reads (\xHH, %XX), lower
// for what a program compares (a SHA-256, a fan-out folder).
enum class HexCase { Upper, Lower };
// The digit of `value` (0 to 15).
char HexDigit(unsigned value, HexCase letters);
// The byte that the digits `high` and `low` give, or -1 unless both are
// digits of that case, so that every hex text read has the one form it is
// written in.
int HexByte(char high, char low, HexCase letters);

// Writes the four characters \xHH of `byte` to `out`.
void HexEscape(unsigned char byte, char *out);

// "a", "a or b", "a, b or c", with `last` ("or", "and") before the last.
std::string Joined(const std::vector<std::string> &items, const char *last);

#endif  // LOBFETCH_TOOL_TEXT_H
