// The hex digits and the UTF-8 that every text of lobfetch's is read and
// written with: each in one case, each read back exactly as it is written.
#include <gtest/gtest.h>

#include <string>

#include "Text.h"

namespace {

TEST(Hex, DigitsComeBackAndOnlyInTheirOwnCase) {
  for (unsigned byte = 0; byte < 256; ++byte)
    for (const HexCase letters : {HexCase::Upper, HexCase::Lower})
      EXPECT_EQ(HexByte(HexDigit(byte >> 4, letters), HexDigit(byte & 15, letters), letters),
                static_cast<int>(byte));
  EXPECT_EQ(std::string({HexDigit(10, HexCase::Upper), HexDigit(15, HexCase::Lower)}), "Af");
  // The other case, and the characters beside the digits' ranges.
  const struct {
    char high, low;
    HexCase letters;
  } bad[] = {{'a', '0', HexCase::Upper}, {'0', 'F', HexCase::Lower}, {'G', '0', HexCase::Upper},
             {'0', 'g', HexCase::Lower}, {'/', '0', HexCase::Lower}, {'0', ':', HexCase::Upper},
             {'@', '0', HexCase::Upper}, {'0', '`', HexCase::Lower}, {'\0', '0', HexCase::Lower}};
  for (const auto &b : bad) EXPECT_EQ(HexByte(b.high, b.low, b.letters), -1) << b.high << b.low;
}

TEST(Utf8, EachLengthsEdgesComeBackAndMalformedBytesAreNone) {
  for (const char32_t code : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu,
                              0x10000u, 0x10FFFFu}) {
    std::string bytes = "x";
    AppendUtf8(code, &bytes);
    char32_t back = 0;
    EXPECT_EQ(Utf8CharacterAt(bytes, 1, &back), bytes.size() - 1) << std::hex << code;
    EXPECT_EQ(back, code);
  }
  // Overlong forms, a surrogate, past U+10FFFF, a cut sequence, a stray
  // continuation.
  for (const std::string bad : {"\xC0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xF0\x9F\x98", "\x80"}) {
    char32_t code;
    EXPECT_EQ(Utf8CharacterAt(bad, 0, &code), 0u) << bad.size();
  }
}

}  // namespace
