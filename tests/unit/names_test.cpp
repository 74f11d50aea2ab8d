// The names lobfetch -d gives exported files: every name stays in its
// folder, is valid on Windows, and differs from every other key's name even
// where case is ignored; and the temporary names new files have until they
// are complete.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "Limits.h"
#include "Sha256.h"
#include "database/Keys.h"
#include "Encoding.h"
#include "export/ExportDir.h"
#include "export/Names.h"

namespace {

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What Windows refuses in a name, and what would leave the folder.
std::string WindowsProblem(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return "no name";
  for (unsigned char c : name)
    if (c < 32 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos)
      return "byte " + std::to_string(c);
  if (name.back() == '.' || name.back() == ' ') return "trailing dot or blank";
  const std::string stem = Lower(name.substr(0, name.find('.')));
  for (const char *d : {"con", "prn", "aux", "nul", "com1", "com9", "lpt1", "lpt9"})
    if (stem == d) return "device name";
  if (name.size() > MaxFileNameBytes) return "too long";
  return "";
}

const std::vector<std::string> &AttackingKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {
        "../x", "a/b", "a\\b", "C:x", "CON", "con", "nul.txt", "NUL.TXT", "com1", "LPT9.x",
        ".", "..", "", " x ", "A", "a", "O'Brien", "x' or '1'='1", "tab\there",
        "new\nline", "cr\rlf", "Gr\xC3\xBC\xC3\x9F" "e", "%41", "~", "a.", "a%2E",
        "manifest.tsv", "errors.tsv", "manifest", "x.~0123456789", std::string("\0", 1),
        std::string(254, '\xFF'), std::string(253, '\xFF') + "A", std::string(253, '\xFF') + "a",
        std::string(254, 'z'), std::string(253, 'z') + "y"};
    return k;
  }();
  return keys;
}

// A key's plain name, with no hash, as an export without --name gives it.
std::string NameOf(const std::string &key, const std::string &suffix = "") {
  return FileNameFor(key, false, suffix, key, false);
}

TEST(FileNames, KeepWhatAPersonReadsAndEscapeTheRest) {
  const struct {
    std::string key, suffix, name;
  } cases[] = {
      // Letters, digits and marks of every script, spaces inside, and the
      // punctuation Windows allows, as they are.
      {"INV-2024-0001", "", "INV-2024-0001"},
      {"invoice-7_v2.final", "", "invoice-7_v2.final"},
      {"A", "", "A"},
      {"a", ".pdf", "a.pdf"},
      {"Rechnung (Kopie) 2.pdf", "", "Rechnung (Kopie) 2.pdf"},
      {"O'Brien & Co, [1]; {2}! +=@#$", "", "O'Brien & Co, [1]; {2}! +=@#$"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82.docx", "",
       "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82.docx"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"e\xCC\x81t\xC3\xA9 \xE2\x82\xAC 5", "", "e\xCC\x81t\xC3\xA9 \xE2\x82\xAC 5"},
      // What Windows forbids, '%' and '~', and ^ and `.
      {"a<b>c:d\"e/f\\g|h?i*j", "", "a%3Cb%3Ec%3Ad%22e%2Ff%5Cg%7Ch%3Fi%2Aj"},
      {"100%", "", "100%25"},
      {"a~b", "", "a%7Eb"},
      {"^`", "", "%5E%60"},
      // Controls, format characters, separators but the space.
      {"tab\tnew\n", "", "tab%09new%0A"},
      {"a\x7F" "b\xC2\x9B" "c", "", "a%7Fb%C2%9Bc"},
      {"evil\xE2\x80\xAEtxt.exe", "", "evil%E2%80%AEtxt.exe"},
      {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "", "zero%E2%80%8Bwidth%EF%BB%BF"},
      {"no\xC2\xA0" "break\xE2\x80\xA8line", "", "no%C2%A0break%E2%80%A8line"},
      // Bytes that are no UTF-8.
      {"Pr\xFC" "fbericht", "", "Pr%FCfbericht"},
      {"\xC3", "", "%C3"},
      {std::string("\0", 1), "", "%00"},
      // Where a name stands: its start and its end.
      {"-rf", "", "%2Drf"},
      {"-", "", "%2D"},
      {"--help", "", "%2D-help"},
      {"a-", "", "a-"},
      {"../x", "", "%2E.%2Fx"},
      {".", "", "%2E"},
      {"..", "", "%2E%2E"},
      {".profile", "", "%2Eprofile"},
      {"a.", "", "a%2E"},
      {" x ", "", "%20x%20"},
      {"a b", "", "a b"},
      {"", ".bin", "%.bin"},
      // Devices and the export's own files, case ignored.
      {"con", "", "%63on"},
      {"CON", "", "%43ON"},
      {"nul.txt", "", "%6Eul.txt"},
      {"com1", ".pdf", "%63om1.pdf"},
      {"COM\xC2\xB9", "", "%43OM\xC2\xB9"},
      {"con .txt", "", "%63on .txt"},
      {"console", "", "console"},
      {"manifest", ".tsv", "%6Danifest.tsv"},
      {"errors.tsv", "", "%65rrors.tsv"},
      {"MANIFEST.TSV", "", "%4DANIFEST.TSV"},
      {"source.tsv", "", "%73ource.tsv"},
      {"lobfetch.lock", "", "%6Cobfetch.lock"},
  };
  for (const auto &c : cases) EXPECT_EQ(NameOf(c.key, c.suffix), c.name) << c.key;
}

// A key stored in another encoding is read in it: its letters kept, and a
// byte that is no character of it escaped.
TEST(FileNames, KeysAreReadInTheDatabasesEncoding) {
  TextEncoding cp1252, cp1251;
  std::string error;
  ASSERT_TRUE(cp1252.Open("cp1252", &error)) << error;
  ASSERT_TRUE(cp1251.Open("CP1251", &error)) << error;
  EXPECT_EQ(FileNameFor("Pr\xFC" "fbericht", false, "", "k", false, &cp1252),
            "Pr\xC3\xBC" "fbericht");
  EXPECT_EQ(FileNameFor("\xC4rger \x80 \x81", false, "", "k", false, &cp1252),
            "\xC3\x84rger \xE2\x82\xAC %81") << "0x81 is no character of cp1252";
  EXPECT_EQ(FileNameFor("\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2", false, "", "k", false, &cp1251),
            "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82");
  // A control stays escaped as its byte in the encoding.
  EXPECT_EQ(FileNameFor("a\x1B" "b", false, "", "k", false, &cp1252), "a%1Bb");
}

// Each usual name of an encoding opens it under its one name; others, and
// code pages the platform lacks, are refused.
TEST(FileNames, AnEncodingIsTakenByItsUsualNames) {
  const struct {
    const char *given, *name;
  } cases[] = {
      {"cp1251", "cp1251"},       {"CP1251", "cp1251"},  {"1251", "cp1251"},
      {"windows-1251", "cp1251"}, {"Windows-1251", "cp1251"}, {"cp-1251", "cp1251"},
      {"utf-8", "utf-8"},         {"UTF-8", "utf-8"},    {"utf8", "utf-8"},
      {"Utf8", "utf-8"},          {"cp65001", "utf-8"},  {"windows-65001", "utf-8"},
      {"latin-1", nullptr},       {"cp99999", nullptr},  {"windows-", nullptr},
      {"cp", nullptr},            {"", nullptr},         {"cp12a1", nullptr},
      {"windows1251", nullptr},   {"-1251", nullptr},    {"cp 1251", nullptr},
      {"0", nullptr},             {"cp-cp1251", nullptr}, {"utf-16", nullptr},
  };
  for (const auto &c : cases) {
    TextEncoding encoding;
    std::string error;
    EXPECT_EQ(encoding.Open(c.given, &error), c.name != nullptr) << c.given << ": " << error;
    if (c.name) {
      EXPECT_EQ(encoding.name(), c.name) << c.given;
    }
  }
}

TEST(FileNames, EveryNameIsValidDistinctAndNoTemporaryOne) {
  for (const std::string suffix : {"", ".pdf", ".BIN"}) {
    std::set<std::string> seen;
    for (const std::string &key : AttackingKeys()) {
      const std::string name = NameOf(key, suffix);
      EXPECT_EQ(WindowsProblem(name), "") << name;
      EXPECT_NE(name[0], '-') << name;
      EXPECT_TRUE(seen.insert(name).second) << "two keys give " << name;
      EXPECT_FALSE(IsTemporaryName(name)) << name;
      const std::string temporary = TemporaryName(name);
      EXPECT_TRUE(IsTemporaryName(temporary)) << temporary;
      EXPECT_EQ(temporary.size(), name.size() + TemporaryEndingBytes);
    }
  }
}

TEST(FileNames, AHashEndsTheNameBeforeItsExtension) {
  const std::string_view key = "INV-7";
  const std::string hash = "~" + Sha256::Of("INV-7").substr(0, KeyHashDigits);
  EXPECT_EQ(FileNameFor("INV-7", false, "", key, true), "INV-7" + hash);
  EXPECT_EQ(FileNameFor("INV-7", false, ".pdf", key, true), "INV-7" + hash + ".pdf");
  // A name from --name keeps its extension after the hash.
  EXPECT_EQ(FileNameFor("contract.pdf", true, "", key, true), "contract" + hash + ".pdf");
  EXPECT_EQ(FileNameFor("contract.pdf", true, "", key, false), "contract.pdf");
  EXPECT_EQ(FileNameFor("archive.tar.gz", true, "", key, true), "archive.tar" + hash + ".gz");
  EXPECT_EQ(FileNameFor(".hidden", true, "", key, true), "%2Ehidden" + hash);
  EXPECT_EQ(FileNameFor("-rf.pdf", true, "", key, false), "%2Drf.pdf");
  EXPECT_EQ(FileNameFor("../../etc/passwd", true, "", key, false).find('/'), std::string::npos);
  EXPECT_EQ(FileNameFor("CON.txt", true, "", key, false), "%43ON.txt");
}

TEST(FileNames, LongKeysAreCutAndEndWithTheirHash) {
  const std::string key(254, '\x01');
  const std::string name = NameOf(key, ".pdf");
  EXPECT_LE(name.size(), MaxFileNameBytes);
  EXPECT_EQ(name.substr(name.size() - 21), "~" + Sha256::Of(key).substr(0, 16) + ".pdf");
  // The cut never splits an escape.
  const std::string kept = name.substr(0, name.size() - 21);
  EXPECT_EQ(kept.size() % 3, 0u) << kept;
}

TEST(FileNames, SuffixesThatCannotEndANameAreRefused) {
  for (const std::string ok : {"", ".pdf", ".tar.gz", "_v2", ".PDF"})
    EXPECT_EQ(SuffixProblem(ok), "") << ok;
  for (const std::string &bad : std::vector<std::string>{"/x", ".p df", "x.", "a\\b", ".~x", ":",
                                                          std::string(200, 'x')})
    EXPECT_NE(SuffixProblem(bad), "") << bad;
}

// The rows' files after MarkCollisions, by key.
std::vector<std::string> Paths(KeyList &keys, const Naming &naming,
                               const std::vector<std::string_view> &taken = {},
                               const std::vector<bool> &skip = {}) {
  MarkCollisions(&keys, naming, skip, taken);
  std::vector<std::string> paths;
  for (size_t row = 0; row < keys.size(); ++row) paths.push_back(FilePathFor(keys, row, naming));
  return paths;
}

std::string Hashed(const std::string &key) {
  return "~" + Sha256::Of(key).substr(0, KeyHashDigits);
}

TEST(FileNames, NamesEqualWhereCaseIsIgnoredEachTakeTheirKeysHash) {
  KeyList keys;
  for (const char *key : {"A", "a", "b", "INV-7", "inv-8"})
    keys.Add(key, KeyProblem::None, nullptr);
  keys.Add("B", KeyProblem::Null, nullptr);  // a row that fails: no name at all
  Naming naming;
  naming.suffix = ".pdf";
  const std::vector<std::string> paths = Paths(keys, naming);
  EXPECT_EQ(paths[0], "A" + Hashed("A") + ".pdf");
  EXPECT_EQ(paths[1], "a" + Hashed("a") + ".pdf");
  EXPECT_EQ(paths[2], "b.pdf");
  EXPECT_EQ(paths[3], "INV-7.pdf");
  EXPECT_EQ(paths[4], "inv-8.pdf");
}

// Case is ignored as Windows ignores it, in every script: each of a pair
// equal so takes its hash, and a pair that only looks alike does not.
TEST(FileNames, UnicodeCaseTwinsEachTakeTheirKeysHash) {
  const std::vector<std::string> twins = {
      "\xC3\x84rger", "\xC3\xA4rger",                          // Ärger, ärger
      "\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\x90",                  // Да, дА
      "\xCE\xA3\xCE\xBF\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x83",  // Σος, σοσ: ς and σ are Σ
      "\xC4\xB1", "i",                                         // ı and i are I
  };
  // ß has no simple upper case: Windows keeps Straße and STRASSE apart.
  const std::vector<std::string> apart = {"Stra\xC3\x9F" "e", "STRASSE"};
  KeyList keys;
  for (const std::string &key : twins) keys.Add(key, KeyProblem::None, nullptr);
  for (const std::string &key : apart) keys.Add(key, KeyProblem::None, nullptr);
  const std::vector<std::string> paths = Paths(keys, Naming());
  for (size_t i = 0; i < twins.size(); ++i) EXPECT_EQ(paths[i], twins[i] + Hashed(twins[i]));
  for (size_t i = 0; i < apart.size(); ++i) EXPECT_EQ(paths[twins.size() + i], apart[i]);
  EXPECT_EQ(CaseFolded("\xC3\xA4rger.pdf"), "\xC3\x84RGER.PDF");
}

TEST(FileNames, ANameAnEarlierRunGaveStays) {
  KeyList keys;
  for (const char *key : {"a", "kept", "c", "B", "b"}) keys.Add(key, KeyProblem::None, nullptr);
  // An earlier run exported "A" (a key now gone), "kept", "C" in a subfolder,
  // and "b" under its hashed name; "kept" and "b" are skipped, and keep
  // their names.
  const std::vector<std::string> paths =
      Paths(keys, Naming(), {"A", "kept", "3f/C", "b" + Hashed("b")},
            {false, true, false, false, true});
  EXPECT_EQ(paths[0], "a" + Hashed("a"));
  EXPECT_EQ(paths[1], "kept");
  EXPECT_EQ(paths[2], "c" + Hashed("c")) << "a subfolder's name counts too";
  // "B", fetched again, still folds onto "b", skipped as it is.
  EXPECT_EQ(paths[3], "B" + Hashed("B"));
}

TEST(FileNames, ByNameWithCollisionsHostileNamesAndFanOut) {
  KeyList keys(true);
  const std::vector<std::string> names = {"scan.pdf", "scan.pdf", "Scan.PDF", "-rf", "..",
                                          "notes.txt"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    keys.Add(std::to_string(i + 1), KeyProblem::None, &name);
  }
  keys.Add("7", KeyProblem::None, nullptr);  // a NULL name: the key's
  Naming naming;
  naming.byName = true;
  std::vector<std::string> paths = Paths(keys, naming);
  EXPECT_EQ(paths[0], "scan" + Hashed("1") + ".pdf");
  EXPECT_EQ(paths[1], "scan" + Hashed("2") + ".pdf");
  EXPECT_EQ(paths[2], "Scan" + Hashed("3") + ".PDF");
  EXPECT_EQ(paths[3], "%2Drf");
  EXPECT_EQ(paths[4], "%2E%2E");
  EXPECT_EQ(paths[5], "notes.txt");
  EXPECT_EQ(paths[6], "7");
  naming.fanOut = true;
  paths = Paths(keys, naming);
  EXPECT_EQ(paths[5], Sha256::Of("6").substr(0, 2) + "/notes.txt");
  EXPECT_EQ(ExportDir::SlotPath(ExportDir::SlotOf("6"), "x"), Sha256::Of("6").substr(0, 2) + "/x");
  unsigned slot;
  std::string_view name;
  ASSERT_TRUE(ExportDir::ParseSlotPath(paths[5], &slot, &name));
  EXPECT_EQ(slot, ExportDir::SlotOf("6"));
  EXPECT_EQ(name, "notes.txt");
  EXPECT_FALSE(ExportDir::ParseSlotPath("3g/notes.txt", &slot, &name));
  ASSERT_TRUE(ExportDir::ParseSlotPath("notes.txt", &slot, &name));
  EXPECT_EQ(slot, ExportDir::NoSlot);
}

// A name cut to fit ends in its own key's hash, as a hashed one does: a
// row named by another row's key, both cut at one place, gets a name of
// its own.
TEST(FileNames, ACutNameEndsInItsOwnKeysHash) {
  const std::string longKey(250, 'n'), longName(300, 'n');
  KeyList keys(true);
  const std::string_view name = longName, other = longKey;
  keys.Add(longKey, KeyProblem::None, &name);  // its name shared: hashed by its key
  keys.Add("k2", KeyProblem::None, &name);
  keys.Add("c", KeyProblem::None, &other);     // named by the first row's key
  Naming naming;
  naming.byName = true;
  const std::vector<std::string> paths = Paths(keys, naming);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 3u);
  EXPECT_EQ(paths[2].substr(paths[2].size() - 17), Hashed("c"));
}

TEST(TemporaryNames, NeverRepeatAndAreToldFromOthers) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(TemporaryName("x")).second);
  for (const std::string other : {"x", "x.~", "x.~0123456789a", "x.~012345678", "x.~ABCDEFGHIJ",
                                  "x~0123456789", ".~0123456789x"})
    EXPECT_FALSE(IsTemporaryName(other)) << other;
  EXPECT_TRUE(IsTemporaryName(".~0123456789"));
}

}  // namespace
