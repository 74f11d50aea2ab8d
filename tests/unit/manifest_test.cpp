// manifest.tsv and errors.tsv: each row one line whatever its key holds, a
// manifest read back as it was written, and what a kill or a hand can leave
// in it read the safe way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Files.h"
#include "export/Manifest.h"

namespace {

TEST(Manifest, FieldsEscapeTheirSeparatorsAndComeBackWhole) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"line\nend\r", "line\\nend\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\\t", "\\\\t"},  // a backslash before a t is no tab
      {"", ""},
      {std::string("zero\0byte", 9), std::string("zero\0byte", 9)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(EscapeField(c.text), c.field);
    std::string back;
    EXPECT_TRUE(UnescapeField(c.field, &back)) << c.field;
    EXPECT_EQ(back, c.text);
  }
  std::string back;
  for (const std::string bad : {"trailing\\", "\\x", "a\\0"})
    EXPECT_FALSE(UnescapeField(bad, &back)) << bad;
}

TEST(Manifest, LinesParseBackAndTheLastOfAKeyWins) {
  const std::string digest(64, 'a'), other(64, 'b');
  std::string text = ManifestHeader;
  text += ManifestLine("k1", {"k1.bin", 3, digest});
  text += ManifestLine("tab\there\\", {"tab%09here%5C", 0, digest});
  text += ManifestLine("k1", {"k1.bin", 4, other});
  const auto entries = ParseManifest(text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("k1").bytes, 4u);
  EXPECT_EQ(entries.at("k1").sha256, other);
  EXPECT_EQ(entries.at("tab\there\\").file, "tab%09here%5C");
  EXPECT_EQ(text.substr(text.find('\n') + 1, 16), "k1\tk1.bin\t3\taaaa");
}

TEST(Manifest, LinesThatDoNotParseAreLeftOut) {
  const std::string digest(64, 'c');
  const std::string good = "good\tgood.bin\t5\t" + digest + "\n";
  const char *const bad[] = {
      "three\tfields\t5\n",
      "five\tf\t5\t%s\textra\n",
      "nofile\t\t5\t%s\n",
      "nobytes\tf\t\t%s\n",
      "minus\tf\t-5\t%s\n",
      "short\tf\t5\tabc\n",
      "upper\tf\t5\tCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC\n",
      "bad\\escape\tf\t5\t%s\n",
  };
  for (const char *line : bad) {
    char text[256];
    std::snprintf(text, sizeof text, line, digest.c_str());
    const auto entries = ParseManifest(std::string(ManifestHeader) + good + text);
    EXPECT_EQ(entries.size(), 1u) << text;
    EXPECT_EQ(entries.count("good"), 1u) << text;
  }
  // A last line a kill cut short, and a manifest with no line at all.
  EXPECT_EQ(ParseManifest(std::string(ManifestHeader) + good + "cut\tcut.bin\t5\t" +
                          digest.substr(0, 10)).size(), 1u);
  EXPECT_TRUE(ParseManifest("").empty());
  EXPECT_TRUE(ParseManifest(ManifestHeader).empty());
}

class ManifestFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "manifest_files_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string error;
    ASSERT_TRUE(MakeFolder(dir_, &error)) << error;
    for (const std::string &name : FilesIn(dir_)) RemoveFile(PathIn(dir_, name));
  }
  std::string Read(const char *name) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(PathIn(dir_, name), &text)) << name;
    return text;
  }
  std::string dir_;
};

TEST_F(ManifestFiles, StartWritesTheKeptEntriesAndAppendsAfterThem) {
  const std::string digest(64, 'd');
  std::string error;
  {
    AppendFile manifest;
    ASSERT_TRUE(StartManifest(dir_, {{"kept", {"kept.bin", 1, digest}}}, &manifest, &error))
        << error;
    const std::string line = ManifestLine("new", {"new.bin", 2, digest});
    ASSERT_TRUE(manifest.Append(line.data(), line.size(), &error)) << error;
  }
  const auto entries = ParseManifest(Read(ManifestName));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(Read(ManifestName).rfind(ManifestHeader, 0), 0u);
  // Written anew, not appended to, by the next start.
  AppendFile again;
  ASSERT_TRUE(StartManifest(dir_, {}, &again, &error)) << error;
  EXPECT_EQ(Read(ManifestName), ManifestHeader);
  EXPECT_EQ(FilesIn(dir_).size(), 1u) << "a temporary file was left";
}

TEST_F(ManifestFiles, ErrorsListEachFailedRowOnOneLine) {
  std::string error;
  ASSERT_TRUE(WriteErrors(dir_, {{"", "the key is NULL"}, {"a\nb", "SQL error 1 - x\ty"}},
                          &error)) << error;
  EXPECT_EQ(Read(ErrorsName),
            "key\tmessage\n\tthe key is NULL\na\\nb\tSQL error 1 - x\\ty\n");
}

}  // namespace
