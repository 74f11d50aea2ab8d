// Code pages natively through iconv; the client takes the bytes as given.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "Encoding.h"

namespace {

// The three answers a table builder needs: TooShort marks a lead byte, the other two settle the
// byte or pair at once.
enum class Read { Character, NoCharacter, TooShort };

// What `size` bytes at `bytes` are in the conversion `cd`: one character,
// in *code, none, or the start of a longer one.
Read Convert(iconv_t cd, const unsigned char *bytes, size_t size, char32_t *code) {
  // Returns the descriptor to its initial state, so a failed or half-read sequence before this one
  // cannot colour the result.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Two bytes are all it holds, so size must be 1 or 2.
  char in[2];
  std::memcpy(in, bytes, size);
  char *from = in;
  unsigned char out[8];
  char *to = reinterpret_cast<char *>(out);
  size_t left = size, room = sizeof out;
  // EINVAL means the input ended inside a sequence; other errors, such as EILSEQ, count as no
  // character.
  if (iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1))
    return errno == EINVAL ? Read::TooShort : Read::NoCharacter;
  // Exactly one UTF-32 unit must come out. Byte 0x80 of CP1252 gives AC 20 00 00, read low byte
  // first as 0x20AC; two characters would fill eight bytes and are refused.
  if (left != 0 || sizeof out - room != 4) return Read::NoCharacter;
  *code = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
          static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
  return Read::Character;
}

}  // namespace

// Indexes single_ and trails_ without sizing them, so both need 256 entries beforehand. On false
// the tables may be partly filled.
bool ReadCodePage(unsigned codePage, TextEncoding *encoding, std::string *error) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "--encoding: this system knows no code page " + std::to_string(codePage);
    return false;
  }
  bool fits = true;
  for (unsigned b = 0; b < 256 && fits; ++b) {
    const unsigned char first = static_cast<unsigned char>(b);
    char32_t code = 0;
    const Read one = Convert(cd, &first, 1, &code);
    if (one == Read::Character) encoding->single_[b] = code;
    // In CP932, 0x82 alone is TooShort and becomes Lead; trails_[0x82][0xA0] then gets 0x3042.
    if (one != Read::TooShort) continue;
    encoding->single_[b] = TextEncoding::Lead;
    encoding->trails_[b].reset(new std::vector<char32_t>(256, TextEncoding::Invalid));
    for (unsigned t = 0; t < 256 && fits; ++t) {
      const unsigned char pair[2] = {first, static_cast<unsigned char>(t)};
      const Read two = Convert(cd, pair, 2, &code);
      if (two == Read::Character) (*encoding->trails_[b])[t] = code;
      // A pair that is still too short proves a longer character, and clearing fits ends both
      // loops, with cd still closed below.
      fits = two != Read::TooShort;
    }
  }
  iconv_close(cd);
  if (!fits) *error = "--encoding: code page " + std::to_string(codePage) +
                      " takes more than two bytes for a character";
  return fits;
}

std::string DefaultEncodingName() { return "utf-8"; }

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool ClientText(const std::string &text, std::string *out) {
  *out = text;
  return true;
}

std::string TextFromClient(std::string_view text) { return std::string(text); }

std::string ClientEncodingName() { return "the bytes as given"; }

size_t WrittenForm(unsigned codePage, char32_t code, unsigned char *bytes) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open(name.c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Laid out low byte first by shifts, to match UTF-32LE on a host of either byte order.
  char in[4] = {static_cast<char>(code), static_cast<char>(code >> 8),
                static_cast<char>(code >> 16), static_cast<char>(code >> 24)};
  char out[4];
  char *from = in, *to = out;
  size_t left = sizeof in, room = sizeof out;
  // The second call, without input, writes out what the converter still holds back, and those
  // bytes count towards n.
  const bool converted = iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1) &&
                         iconv(cd, nullptr, nullptr, &to, &room) != static_cast<size_t>(-1);
  iconv_close(cd);
  const size_t n = sizeof out - room;
  if (!converted || left != 0 || n == 0 || n > 2) return 0;
  std::memcpy(bytes, out, n);
  return n;
}
