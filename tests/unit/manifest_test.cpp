// manifest.tsv and errors.tsv: each row one line whatever its key holds, a
// manifest read back as it was written, and what a kill or a hand can leave
// in it read the safe way.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The index of a manifest's lines, as a run reads it.
ManifestIndex Index(const std::vector<std::string> &lines) {
  ManifestIndex index;
  for (const std::string &line : lines) index.AddLine(line);
  index.Finish();
  return index;
}

std::string Line(const std::string &key, const ManifestEntry &entry) {
  std::string line = ManifestLine(key, entry);
  line.pop_back();  // its newline
  return line;
}

TEST(Manifest, LinesParseBackAndTheLastOfAKeyWins) {
  const std::string digest(64, 'a'), other(64, 'b');
  const ManifestIndex index = Index({Line("k1", {"k1.bin", 3, digest}),
                                     Line("tab\there\\", {"tab%09here%5C", 0, digest}),
                                     Line("k1", {"3f/k1.bin", 4, other})});
  ASSERT_EQ(index.size(), 2u);
  const size_t k1 = index.Find("k1");
  ASSERT_LT(k1, index.size());
  EXPECT_EQ(index.Bytes(k1), 4u);
  EXPECT_EQ(index.Sha256(k1), other);
  EXPECT_EQ(index.File(k1), "3f/k1.bin");
  EXPECT_EQ(index.File(index.Find("tab\there\\")), "tab%09here%5C");
  EXPECT_EQ(index.Find("k2"), index.size());
  EXPECT_EQ(index.badLines(), 0u);
  EXPECT_EQ(ManifestLine("k1", {"k1.bin", 3, digest}), "k1\tk1.bin\t3\t" + digest + "\n");
}

TEST(Manifest, LinesThatDoNotParseAreLeftOutAndCounted) {
  const std::string digest(64, 'c');
  const char *const bad[] = {
      "three\tfields\t5",
      "five\tf\t5\t%s\textra",
      "nofile\t\t5\t%s",
      "nobytes\tf\t\t%s",
      "minus\tf\t-5\t%s",
      "short\tf\t5\tabc",
      "upper\tf\t5\tCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",
      "bad\\escape\tf\t5\t%s",
      // Files that would leave DIR, or that no export names.
      "up\t../x\t5\t%s",
      "root\t/etc/passwd\t5\t%s",
      "deep\ta/b/c\t5\t%s",
      "dot\t.\t5\t%s",
      "windows\tC:x\t5\t%s",
      "back\ta\\b\t5\t%s",
      "blank\ta b\t5\t%s",
      "empty\t3f/\t5\t%s",
  };
  for (const char *line : bad) {
    char text[256];
    std::snprintf(text, sizeof text, line, digest.c_str());
    const ManifestIndex index = Index({"good\tgood.bin\t5\t" + digest, text});
    EXPECT_EQ(index.size(), 1u) << text;
    EXPECT_EQ(index.badLines(), 1u) << text;
    EXPECT_LT(index.Find("good"), index.size()) << text;
  }
}

class ManifestFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "manifest_files_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string error;
    ASSERT_TRUE(MakeFolder(dir_, &error)) << error;
    for (const std::string &name : FilesUnder(dir_)) RemoveFile(PathIn(dir_, name));
  }
  std::string Read(const char *name) {
    std::ifstream in(PathIn(dir_, name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(ManifestFiles, StartWritesTheKeptEntriesAndAppendsAfterThem) {
  const std::string digest(64, 'd');
  const ManifestIndex earlier = Index({Line("kept", {"kept.bin", 1, digest}),
                                       Line("dropped", {"dropped.bin", 1, digest})});
  std::vector<bool> keep(earlier.size());
  keep[earlier.Find("kept")] = true;
  std::string error;
  {
    AppendFile manifest;
    ASSERT_TRUE(StartManifest(dir_, earlier, keep, Durability::BeforeName, &manifest, &error))
        << error;
    const std::string line = ManifestLine("new", {"new.bin", 2, digest});
    ASSERT_TRUE(manifest.Append(line.data(), line.size(), &error)) << error;
    ASSERT_TRUE(manifest.Sync(&error)) << error;
  }
  ManifestIndex read;
  ASSERT_TRUE(read.Read(PathIn(dir_, ManifestName), &error)) << error;
  EXPECT_EQ(read.size(), 2u);
  EXPECT_LT(read.Find("kept"), read.size());
  EXPECT_LT(read.Find("new"), read.size());
  EXPECT_EQ(read.Find("dropped"), read.size());
  // Written anew, not appended to, by the next start.
  AppendFile again;
  ASSERT_TRUE(StartManifest(dir_, ManifestIndex(), {}, Durability::None, &again, &error))
      << error;
  EXPECT_EQ(Read(ManifestName), ManifestHeader);
  EXPECT_EQ(FilesUnder(dir_).size(), 1u) << "a temporary file was left";
}

TEST_F(ManifestFiles, ReadRefusesWhatIsNoManifestAndDropsALineCutShort) {
  const std::string digest(64, 'e'), path = PathIn(dir_, ManifestName);
  auto write = [&](const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  std::string error;
  ManifestIndex index;
  write(std::string(ManifestHeader) + "a\ta.bin\t1\t" + digest + "\nb\tb.bin\t1\t" +
        digest.substr(0, 20));
  ASSERT_TRUE(index.Read(path, &error)) << error;
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.badLines(), 1u);
  for (const std::string text : {"", "not a manifest\n", "key\tfile\n"}) {
    write(text);
    ManifestIndex none;
    EXPECT_FALSE(none.Read(path, &error)) << text;
    EXPECT_NE(error.find("is no manifest"), std::string::npos) << error;
  }
  RemoveFile(path);
  ManifestIndex missing;
  EXPECT_FALSE(missing.Read(path, &error));
}

TEST_F(ManifestFiles, ErrorsListEachFailedRowOnOneLine) {
  std::string error;
  ASSERT_TRUE(WriteErrors(dir_, {{"", "the key is NULL"}, {"a\nb", "SQL error 1 - x\ty"}},
                          Durability::None, &error)) << error;
  EXPECT_EQ(Read(ErrorsName),
            "key\tmessage\n\tthe key is NULL\na\\nb\tSQL error 1 - x\\ty\n");
}

}  // namespace
