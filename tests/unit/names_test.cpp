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

TEST(FileNames, EscapesWhatIsNotPlainLowerCase) {
  const struct {
    std::string key, suffix, name;
  } cases[] = {
      {"invoice-7_v2.final", "", "invoice-7_v2.final"},
      {"A", "", "%41"},
      {"a", ".pdf", "a.pdf"},
      {"../x", "", "%2E.%2Fx"},
      {"a/b", "", "a%2Fb"},
      {"a\\b", "", "a%5Cb"},
      {"C:x", "", "%43%3Ax"},
      {".", "", "%2E"},
      {"..", "", "%2E%2E"},
      {".profile", "", "%2Eprofile"},
      {"", ".bin", "%.bin"},
      {" x ", "", "%20x%20"},
      {"O'Brien", "", "%4F%27%42rien"},
      {"tab\tnew\n", "", "tab%09new%0A"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "", "%47r%C3%BC%C3%9Fe"},
      {"con", "", "%63on"},
      {"nul.txt", "", "%6Eul.txt"},
      {"com1", ".pdf", "%63om1.pdf"},
      {"console", "", "console"},
      {"manifest", ".tsv", "%6Danifest.tsv"},
      {"errors.tsv", "", "%65rrors.tsv"},
  };
  for (const auto &c : cases) EXPECT_EQ(FileNameFor(c.key, c.suffix), c.name) << c.key;
}

TEST(FileNames, EveryNameIsValidDistinctAndNoTemporaryOne) {
  for (const std::string suffix : {"", ".pdf", ".BIN"}) {
    std::set<std::string> seen;
    for (const std::string &key : AttackingKeys()) {
      const std::string name = FileNameFor(key, suffix);
      EXPECT_EQ(WindowsProblem(name), "") << name;
      EXPECT_TRUE(seen.insert(Lower(name)).second) << "two keys give " << name;
      EXPECT_FALSE(IsTemporaryName(name)) << name;
      const std::string temporary = TemporaryName(name);
      EXPECT_TRUE(IsTemporaryName(temporary)) << temporary;
      EXPECT_EQ(temporary.size(), name.size() + TemporaryEndingBytes);
    }
  }
}

TEST(FileNames, LongKeysAreCutAndEndWithTheirHash) {
  const std::string key(254, '\x01');
  const std::string name = FileNameFor(key, ".pdf");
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

TEST(TemporaryNames, NeverRepeatAndAreToldFromOthers) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(TemporaryName("x")).second);
  for (const std::string other : {"x", "x.~", "x.~0123456789a", "x.~012345678", "x.~ABCDEFGHIJ",
                                  "x~0123456789", ".~0123456789x"})
    EXPECT_FALSE(IsTemporaryName(other)) << other;
  EXPECT_TRUE(IsTemporaryName(".~0123456789"));
}

}  // namespace
