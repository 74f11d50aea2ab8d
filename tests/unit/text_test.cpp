// The hex digits and the UTF-8 that every text of lobfetch's is read and
// written with: each in one case, each read back exactly as it is written.
#include <gtest/gtest.h>

#include <string>

#include "Encoding.h"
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

// The counts and the tab-split fields that manifest.tsv, errors.tsv and
// runs.tsv are read with: only the one spelling of each count.
TEST(Fields, CountsHaveOneSpellingAndLinesSplitAtTabs) {
  const struct {
    const char *text;
    size_t digits;
    bool taken;
    uint64_t value;
  } counts[] = {{"0", 19, true, 0},
                {"9999999999999999999", 19, true, 9999999999999999999u},
                {"18446744073709551615", 20, false, 0},  // past 19 digits, whatever asked
                {"123456789", 9, true, 123456789},
                {"1234567890", 9, false, 0},
                {"", 19, false, 0},
                {"00", 19, false, 0},
                {"07", 19, false, 0},
                {"+7", 19, false, 0},
                {"7 ", 19, false, 0},
                {"1a", 19, false, 0}};
  for (const auto &c : counts) {
    uint64_t value = 42;
    EXPECT_EQ(ParseCount(c.text, c.digits, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.taken ? c.value : 42) << c.text << ": nothing written when refused";
  }
  std::string_view fields[3];
  EXPECT_EQ(SplitFields("", fields, 3), 1u);
  EXPECT_EQ(SplitFields("a\t\tc", fields, 3), 3u);
  EXPECT_EQ(fields[0], "a");
  EXPECT_EQ(fields[1], "");
  EXPECT_EQ(fields[2], "c");
  EXPECT_EQ(SplitFields("a\tb\tc\td", fields, 3), 4u) << "more than asked for";
  EXPECT_EQ(SplitFields("a\tb\tc\t", fields, 3), 4u) << "an empty field after the last tab";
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

// A key's bytes as a person reads them: decoded in the database's encoding,
// only a byte of no character (or of a control) \xHH, and the field gives
// back exactly those bytes.
TEST(KeyFields, ShowTheDatabasesLettersAndComeBackWhole) {
  const struct {
    const char *encoding;
    std::string bytes, field;
  } cases[] = {
      // 表示 in cp932; a lead byte cut short, and one before no trail byte.
      {"cp932", "\x95\x5C\x8E\xA6", "\xE8\xA1\xA8\xE7\xA4\xBA"},
      {"cp932", "\x8E\xA6\x95", "\xE7\xA4\xBA\\x95"},
      {"cp932", "\x95\n", "\\x95\\n"},
      // cp1252's letters where other code pages have C1 controls.
      {"cp1252", "\x80 \x84 \x93 \x96 \x8A",
       "\xE2\x82\xAC \xE2\x80\x9E \xE2\x80\x9C \xE2\x80\x93 \xC5\xA0"},
      {"cp1252", "Pr\xFC" "f\x81", "Pr\xC3\xBC" "f\\x81"},
      {"cp1252", "a\tb\\c\x1B\x7F'", "a\\tb\\\\c\\x1B\\x7F'"},
      {"cp1251", "\xC4\xEE\xEA", "\xD0\x94\xD0\xBE\xD0\xBA"},
      // In UTF-8, C1 is escaped by character and a stray byte alone.
      {"utf-8", "\xC2\x85 \x85 \xFC \xC3\xBC", "\\xC2\\x85 \\x85 \\xFC \xC3\xBC"},
      {"utf-8", "", ""},
  };
  for (const auto &c : cases) {
    TextEncoding encoding;
    std::string error, back;
    ASSERT_TRUE(encoding.Open(c.encoding, &error)) << error;
    EXPECT_EQ(encoding.Field(c.bytes), c.field) << c.encoding << " " << c.field;
    EXPECT_TRUE(encoding.FromField(c.field, &back)) << c.encoding << " " << c.field;
    EXPECT_EQ(back, c.bytes) << c.encoding << " " << c.field;
  }
  TextEncoding cp932;
  std::string error;
  ASSERT_TRUE(cp932.Open("cp932", &error)) << error;
  EXPECT_EQ(cp932.Shown("\x95\x5C'"), "'\xE8\xA1\xA8\\''");
}

// No field has two spellings, so that no two keys share one: a character's
// bytes spelled \xHH, a character the code page lacks, a raw control, an
// escape no field writes.
TEST(KeyFields, OnlyTheOneFieldOfSomeBytesIsTaken) {
  const struct {
    const char *encoding;
    std::string field;
  } cases[] = {
      {"cp932", "\\x95\\x5C"}, {"cp932", "\\x41"},      {"cp932", "\xF0\x9F\x98\x80"},
      {"cp1252", "\xE8\xA1\xA8"}, {"cp1252", "a\tb"},  {"cp1252", "\\x1b"},
      {"cp1252", "\\x1"},       {"cp1252", "\\q"},      {"cp1252", "end\\"},
      {"cp1252", "\xFC"},       {"utf-8", "\\xC3\\xBC"}, {"utf-8", "raw \xFC"},
  };
  for (const auto &c : cases) {
    TextEncoding encoding;
    std::string error, back;
    ASSERT_TRUE(encoding.Open(c.encoding, &error)) << error;
    EXPECT_FALSE(encoding.FromField(c.field, &back)) << c.encoding << " " << c.field;
  }
}

// Where two forms read as one character (cp932 has NEC's and IBM's of some
// kanji), only the form the code page writes it in is that character; the
// other's bytes are shown, so that the two keys stay two.
TEST(KeyFields, ACharacterOfTwoFormsIsOnlyTheFormTheCodePageWrites) {
  TextEncoding cp932;
  std::string error;
  ASSERT_TRUE(cp932.Open("cp932", &error)) << error;
  for (const std::string pair : {"\xED\x40|\xFA\x5C", "\x87\x54|\xFA\x4A"}) {
    const std::string a = pair.substr(0, 2), b = pair.substr(3);
    const std::string fieldA = cp932.Field(a), fieldB = cp932.Field(b);
    EXPECT_NE(fieldA, fieldB);
    EXPECT_EQ(fieldA.find("\\x") == std::string::npos, fieldB.find("\\x") != std::string::npos)
        << fieldA << " " << fieldB;
    for (const std::string &bytes : {a, b}) {
      std::string back;
      EXPECT_TRUE(cp932.FromField(cp932.Field(bytes), &back));
      EXPECT_EQ(back, bytes);
    }
  }
}

// The client's own texts (its messages) reach a person in UTF-8: on Windows
// read in the ANSI code page, natively as they came.
TEST(ClientTexts, ReachAPersonInUtf8) {
  if (ClientEncodingName() == "code page 1252") {
    EXPECT_EQ(TextFromClient("Verbindung f\xFCr \x80"), "Verbindung f\xC3\xBCr \xE2\x82\xAC");
  } else if (ClientEncodingName() == "the bytes as given") {
    EXPECT_EQ(TextFromClient("f\xFCr"), "f\xFCr");
  } else {
    GTEST_SKIP() << "a code page this test has no text in: " << ClientEncodingName();
  }
  EXPECT_EQ(TextFromClient(""), "");
}

}  // namespace
