// manifest.tsv and errors.tsv: each row one line whatever its key holds, a
// manifest read back as it was written, and what a kill, a hand or a forger
// can leave in it read the safe way: named, line by line, and left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files.h"
#include "Text.h"
#include "export/Manifest.h"
#include "export/Sums.h"

namespace {

TEST(Manifest, FieldsEscapeTheirSeparatorsAndControlsAndComeBackWhole) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"line\nend\r", "line\\nend\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\\t", "\\\\t"},  // a backslash before a t is no tab
      {"", ""},
      {std::string("zero\0byte", 9), "zero\\x00byte"},
      {"\x1b[2J\x07 and \x7f", "\\x1B[2J\\x07 and \\x7F"},
      // U+009B, a terminal's CSI, in UTF-8; a stray byte 9B too.
      {"csi \xc2\x9b" "31m", "csi \\xC2\\x9B31m"},
      {"stray \x9b", "stray \\x9B"},
      // Letters of other scripts, and a byte of another encoding, stay.
      {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xc2\xa0", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xc2\xa0"},
      {"Pr\xfc" "fbericht", "Pr\xfc" "fbericht"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(EscapeField(c.text), c.field) << c.field;
    std::string back;
    EXPECT_TRUE(UnescapeField(c.field, &back)) << c.field;
    EXPECT_EQ(back, c.text);
  }
  // What EscapeField never writes: a cut escape, an unknown one, a byte
  // escaped that needs none, lower-case hex, a control raw.
  std::string back;
  for (const std::string bad : {"trailing\\", "\\x", "\\x1", "a\\0", "\\x41", "\\x1b",
                                "raw \x1b", "raw \xc2\x9b", "\\xC2\x9b"})
    EXPECT_FALSE(UnescapeField(bad, &back)) << bad;
}

// The index of a manifest's lines, as a run reads it: line 1 is the header.
ManifestIndex Index(const std::vector<std::string> &lines) {
  ManifestIndex index;
  uint32_t number = 2;
  for (const std::string &line : lines) index.AddLine(line, number++);
  index.Finish();
  return index;
}

std::string Line(const std::string &key, const ManifestEntry &entry) {
  std::string line = ManifestLine(key, entry);
  line.pop_back();  // its newline
  return line;
}

TEST(Manifest, LinesParseBackAndAKeyListedAgainTheSameWayStays) {
  const std::string digest(64, 'a');
  const ManifestIndex index = Index({Line("k1", {"3f/k1.bin", 3, digest}),
                                     Line("tab\there\\", {"tab%09here%5C", 0, digest}),
                                     Line("k1", {"3f/k1.bin", 3, digest})});
  ASSERT_EQ(index.size(), 2u);
  const size_t k1 = index.Find("k1");
  ASSERT_LT(k1, index.size());
  EXPECT_EQ(index.Bytes(k1), 3u);
  EXPECT_EQ(index.Sha256(k1), digest);
  EXPECT_EQ(index.File(k1), "3f/k1.bin");
  EXPECT_EQ(index.File(index.Find("tab\there\\")), "tab%09here%5C");
  EXPECT_EQ(index.Find("k2"), index.size());
  EXPECT_TRUE(index.problems().empty());
  EXPECT_EQ(ManifestLine("k1", {"k1.bin", 3, digest}), "k1\tk1.bin\t3\t" + digest + "\tno\t\n");
}

// Each line that no export writes is named with its number, and what it
// would list is left out, so that a resume fetches the key again.
// Form 2 tells a NULL value from an empty one and keeps the row's name;
// form 1's lines, without either, read as values with no name. Each form's
// lines are refused in the other.
TEST(Manifest, BothFormsReadStrictlyAndANullValueIsAnEmptyFile) {
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string digest(64, 'b');
  const struct {
    std::string line;
    ManifestForm form;
    bool taken, null;
    std::string name;
  } cases[] = {
      {"k\tk\t0\t" + empty + "\tyes\tn.pdf", ManifestForm::Two, true, true, "n.pdf"},
      {"k\tk\t0\t" + empty + "\tno\t", ManifestForm::Two, true, false, ""},
      {"k\tk\t3\t" + digest + "\tno\ta\\tb", ManifestForm::Two, true, false, "a\tb"},
      {"k\tk\t3\t" + digest, ManifestForm::One, true, false, ""},
      // A NULL value with bytes, or with another SHA-256, is no export's.
      {"k\tk\t3\t" + digest + "\tyes\t", ManifestForm::Two, false, false, ""},
      {"k\tk\t0\t" + digest + "\tyes\t", ManifestForm::Two, false, false, ""},
      {"k\tk\t0\t" + empty + "\tYes\t", ManifestForm::Two, false, false, ""},
      {"k\tk\t0\t" + empty + "\tno\t\\q", ManifestForm::Two, false, false, ""},
      {"k\tk\t0\t" + empty + "\tno", ManifestForm::Two, false, false, ""},
      {"k\tk\t3\t" + digest, ManifestForm::Two, false, false, ""},
      {"k\tk\t0\t" + empty + "\tno\t", ManifestForm::One, false, false, ""},
  };
  for (const auto &c : cases) {
    ManifestIndex index;
    EXPECT_EQ(index.AddLine(c.line, 3, c.form), c.taken) << c.line;
    index.Finish();
    ASSERT_EQ(index.size(), c.taken ? 1u : 0u) << c.line;
    if (!c.taken) continue;
    EXPECT_EQ(index.Null(0), c.null) << c.line;
    EXPECT_EQ(index.Name(0), c.name) << c.line;
    EXPECT_EQ(ManifestLine("k", {"k", index.Bytes(0), index.Sha256(0), c.null, c.name}),
              c.form == ManifestForm::Two ? c.line + "\n"
                                          : c.line + "\tno\t\n");
  }
  // Two lines of a key that differ only in the null or the name disagree.
  const ManifestIndex index = Index({Line("k", {"k", 0, empty, true, "a"}),
                                     Line("k", {"k", 0, empty, false, "a"}),
                                     Line("j", {"j", 0, empty, true, "a"}),
                                     Line("j", {"j", 0, empty, true, "b"})});
  EXPECT_EQ(index.size(), 0u);
}

// sha256sum's lines: two blanks between; a name with a backslash, a newline
// or a carriage return escaped, the line marked with a leading backslash.
TEST(Manifest, SumsLinesAreSha256sumsOwn) {
  const std::string digest(64, 'c');
  EXPECT_EQ(SumsLine(digest, "3f/a b \xc3\xa4.pdf"), digest + "  3f/a b \xc3\xa4.pdf\n");
  EXPECT_EQ(SumsLine(digest, "a\\b\nc\rd"), "\\" + digest + "  a\\\\b\\nc\\rd\n");
}

TEST(Manifest, LinesNoExportWritesAreNamedAndTheirKeysLeftOut) {
  const std::string digest(64, 'c'), other(64, 'd');
  const std::string good = Line("good", {"good.bin", 5, digest});
  const struct {
    std::vector<std::string> lines;  // after `good`, from line 3
    std::string problem;
    std::vector<std::string> leftOut;
  } cases[] = {
      {{"three\tfields\t5"}, "manifest.tsv line 3 does not parse", {}},
      {{"five\tf\t5\t" + digest + "\textra"}, "manifest.tsv line 3 does not parse", {}},
      {{"nofile\t\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"minus\tf\t-5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"upper\tf\t5\t" + std::string(64, 'C')}, "manifest.tsv line 3 does not parse", {}},
      {{"bad\\escape\tf\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"raw\x1b\tf\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      // Files that would leave DIR, or that no export names.
      {{"up\t../x\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"root\t/etc/passwd\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"deep\t3f/b/c\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"noslot\tsub/c\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"dot\t.\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"windows\tC:x\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"back\ta\\b\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      {{"empty\t3f/\t5\t" + digest}, "manifest.tsv line 3 does not parse", {}},
      // The export's own files, case ignored.
      {{Line("e", {"errors.tsv", 5, digest})},
       "manifest.tsv line 3: the export's own file errors.tsv", {"e"}},
      {{Line("m", {"Manifest.TSV", 5, digest})},
       "manifest.tsv line 3: the export's own file Manifest.TSV", {"m"}},
      // A key listed twice otherwise: neither line holds.
      {{Line("twice", {"twice.bin", 5, other}), Line("twice", {"twice.bin", 5, digest})},
       "manifest.tsv line 4: a second line for the key 'twice', not the same as line 3",
       {"twice"}},
      // Two keys naming one file, case ignored as Windows ignores it.
      {{Line("a", {"a.bin", 5, digest}), Line("b", {"A.BIN", 5, digest})},
       "manifest.tsv line 4: the key 'b' names the file of the key 'a' (line 3)", {"a", "b"}},
      {{Line("x", {"\xC3\x84rger.bin", 5, digest}), Line("y", {"\xC3\xA4rger.bin", 5, digest})},
       "manifest.tsv line 4: the key 'y' names the file of the key 'x' (line 3)", {"x", "y"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> lines = {good};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const ManifestIndex index = Index(lines);
    ASSERT_EQ(index.problems().size(), 1u) << c.problem;
    EXPECT_EQ(index.problems()[0], c.problem);
    EXPECT_LT(index.Find("good"), index.size()) << c.problem;
    for (const std::string &key : c.leftOut) EXPECT_EQ(index.Find(key), index.size()) << key;
  }
}

class ManifestFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "manifest_files_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(path_);
    std::string error;
    ASSERT_TRUE(MakeFolder(path_, &error) && dir_.Open(path_, &error)) << error;
  }
  std::string Read(const char *name) {
    std::ifstream in(dir_.PathOf(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string &text) {
    std::ofstream(dir_.PathOf(ManifestName), std::ios::binary) << text;
  }
  size_t Entries() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }
  std::string path_;
  Folder dir_;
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
  ASSERT_TRUE(read.Read(dir_, &error)) << error;
  EXPECT_EQ(read.size(), 2u);
  EXPECT_LT(read.Find("kept"), read.size());
  EXPECT_LT(read.Find("new"), read.size());
  EXPECT_EQ(read.Find("dropped"), read.size());
  // Written anew, not appended to, by the next start.
  AppendFile again;
  ASSERT_TRUE(StartManifest(dir_, ManifestIndex(), {}, Durability::None, &again, &error))
      << error;
  EXPECT_EQ(Read(ManifestName), ManifestStart());
  EXPECT_EQ(Entries(), 1u) << "a temporary file was left";
}

TEST_F(ManifestFiles, ReadRefusesWhatIsNoManifestAndNamesALineCutShort) {
  const std::string digest(64, 'e');
  std::string error;
  ManifestIndex index;
  Write(ManifestStart() + "a\ta.bin\t1\t" + digest + "\tno\t\nb\tb.bin\t1\t" +
        digest.substr(0, 20));
  ASSERT_TRUE(index.Read(dir_, &error)) << error;
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.problems(), std::vector<std::string>{"manifest.tsv line 4 does not parse"});
  for (const std::string &text : std::vector<std::string>{
           "", "not a manifest\n", "key\tfile\n", ManifestFormLine(),
           ManifestFormLine() + ManifestHeader1}) {
    Write(text);
    ManifestIndex none;
    EXPECT_FALSE(none.Read(dir_, &error)) << text;
    EXPECT_NE(error.find("is no manifest"), std::string::npos) << error;
  }
  // A later form is not guessed at.
  Write("# lobfetch manifest 3, lobfetch 9.0.0.0\n" + std::string(ManifestHeader));
  ManifestIndex later;
  EXPECT_FALSE(later.Read(dir_, &error));
  EXPECT_NE(error.find("of a form this lobfetch does not read"), std::string::npos) << error;
  std::filesystem::remove(dir_.PathOf(ManifestName));
  ManifestIndex missing;
  EXPECT_FALSE(missing.Read(dir_, &error));
}

TEST_F(ManifestFiles, ErrorsListEachFailedRowOnOneLine) {
  std::string error;
  ASSERT_TRUE(WriteErrors(dir_, {{"", "the key is NULL"}, {"a\nb\x1b", "SQL error 1 - x\ty"}},
                          Durability::None, &error)) << error;
  EXPECT_EQ(Read(ErrorsName),
            "key\tmessage\n\tthe key is NULL\na\\nb\\x1B\tSQL error 1 - x\\ty\n");
}

}  // namespace
