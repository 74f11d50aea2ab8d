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
#include "export/Runs.h"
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
      // Letters of other scripts stay; a byte that starts no character is
      // escaped, so that every field is UTF-8.
      {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xc2\xa0", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5 \xc2\xa0"},
      {"Pr\xfc" "fbericht", "Pr\\xFCfbericht"},
      {"cut \xe6\x97", "cut \\xE6\\x97"},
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
                                "raw \x1b", "raw \xc2\x9b", "\\xC2\x9b", "raw \x9b",
                                "\\xC3\\xA4"})
    EXPECT_FALSE(UnescapeField(bad, &back)) << bad;
  // A field an earlier lobfetch wrote, with a byte from A0 up as it was.
  EXPECT_TRUE(UnescapeField("Pr\xfc" "fbericht", &back));
  EXPECT_EQ(back, "Pr\xfc" "fbericht");
}

// A shown key is what is there: escaped as a field is, a quote in it \',
// and what is not seen \u{XXXX}, while letters of any script stay.
TEST(Manifest, AShownKeyHidesNothing) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"O'Brien", "'O\\'Brien'"},
      {"x' or '1'='1", "'x\\' or \\'1\\'=\\'1'"},
      {"a\tb\x1b", "'a\\tb\\x1B'"},
      {"back\\'", "'back\\\\\\''"},
      {"inv\xe2\x80\xaeoice.pdf", "'inv\\u{202E}oice.pdf'"},          // U+202E
      {"a\xe2\x80\x8b" "b\xef\xbb\xbf", "'a\\u{200B}b\\u{FEFF}'"},  // zero width
      {"\xe2\x81\xa6x\xe2\x81\xa9 \xc2\xad", "'\\u{2066}x\\u{2069} \\u{00AD}'"},
      {"tag\xf3\xa0\x80\x81", "'tag\\u{E0001}'"},
      {"line\xe2\x80\xa8sep", "'line\\u{2028}sep'"},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5", "'Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5'"},
      {"Pr\xfc" "f", "'Pr\\xFCf'"},
  };
  for (const auto &c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.shown;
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
  std::string line = ManifestLine(key, entry, Utf8Encoding());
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
  EXPECT_EQ(ManifestLine("k1", {"k1.bin", 3, digest}, Utf8Encoding()),
            "k1\tk1.bin\t3\t" + digest + "\tno\t\n");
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
    EXPECT_EQ(ManifestLine("k", {"k", index.Bytes(0), index.Sha256(0), c.null, c.name},
                           Utf8Encoding()),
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
    const std::string line = ManifestLine("new", {"new.bin", 2, digest}, Utf8Encoding());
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
  Write("# lobfetch manifest 4, lobfetch 9.0.0.0\n" + std::string(ManifestHeader));
  ManifestIndex later;
  EXPECT_FALSE(later.Read(dir_, &error));
  EXPECT_NE(error.find("of a form this lobfetch does not read"), std::string::npos) << error;
  std::filesystem::remove(dir_.PathOf(ManifestName));
  ManifestIndex missing;
  EXPECT_FALSE(missing.Read(dir_, &error));
}

// Keys and names are written as the database's text (表示, stored in
// cp932) and read back as its bytes; a manifest and an errors.tsv of the
// earlier form, with the bytes as they were, are read as before and written
// anew in the current form.
TEST_F(ManifestFiles, KeysAreTheDatabasesTextAndEarlierFormsStillRead) {
  TextEncoding cp932;
  std::string error;
  ASSERT_TRUE(cp932.Open("cp932", &error)) << error;
  const std::string key = "\x95\x5C\x8E\xA6", text = "\xE8\xA1\xA8\xE7\xA4\xBA";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string rest = "\t0\t" + empty + "\tno\t";
  // What the earlier lobfetch wrote: 5C as \\, 80 to 9F \xHH, A6 as it was.
  const std::string earlier = "\\x95\\\\\\x8E\xA6";
  Write("# lobfetch manifest 2, lobfetch 1.0.0.3\n" + std::string(ManifestHeader) + earlier +
        "\t" + text + ".bin" + rest + earlier + "\n");
  ManifestIndex old(cp932);
  ASSERT_TRUE(old.Read(dir_, &error)) << error;
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old.form(), ManifestForm::Two);
  EXPECT_EQ(old.Key(0), key);
  EXPECT_EQ(old.Name(0), key);
  AppendFile manifest;
  ASSERT_TRUE(StartManifest(dir_, old, {true}, Durability::None, &manifest, &error)) << error;
  manifest.Close();
  const std::string line = text + "\t" + text + ".bin" + rest + text + "\n";
  EXPECT_EQ(Read(ManifestName), ManifestStart() + line);
  ManifestIndex now(cp932);
  ASSERT_TRUE(now.Read(dir_, &error)) << error;
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now.Key(0), key);
  EXPECT_EQ(now.Name(0), key);
  // A form 3 key of no bytes of the encoding is a line no export writes.
  Write(ManifestStart() + "\xF0\x9F\x98\x80\tx.bin" + rest + "\n");
  ManifestIndex odd(cp932);
  ASSERT_TRUE(odd.Read(dir_, &error)) << error;
  EXPECT_EQ(odd.size(), 0u);
  EXPECT_EQ(odd.problems(), std::vector<std::string>{"manifest.tsv line 3 does not parse"});

  ASSERT_TRUE(WriteErrors(dir_, {{key, "m", 1}}, cp932, Durability::None, &error)) << error;
  EXPECT_EQ(Read(ErrorsName), ErrorsFormLine() + ErrorsHeader + text + "\tm\t1\n");
  for (const std::string &errors : {Read(ErrorsName), std::string(ErrorsHeader) + earlier +
                                                          "\tm\t1\n"}) {
    std::ofstream(dir_.PathOf(ErrorsName), std::ios::binary) << errors;
    std::vector<FailedRow> rows;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadErrors(dir_, cp932, &rows, &problems, &error)) << error;
    ASSERT_EQ(rows.size(), 1u) << errors;
    EXPECT_EQ(rows[0].key, key) << errors;
    EXPECT_TRUE(problems.empty()) << errors;
  }
}

TEST_F(ManifestFiles, ErrorsListEachFailedRowOnOneLine) {
  std::string error;
  // A NULL key, an empty one and one of the bytes \N are three fields.
  const std::vector<FailedRow> rows = {{std::nullopt, "the key is NULL", 1},
                                       {"", "SQL error 1 - empty", 2},
                                       {"\\N", "SQL error 1 - backslash N", 2},
                                       {"a\nb\x1b", "SQL error 1 - x\ty", 12}};
  ASSERT_TRUE(WriteErrors(dir_, rows, Utf8Encoding(), Durability::None, &error)) << error;
  EXPECT_EQ(Read(ErrorsName),
            ErrorsFormLine() +
                "key\tmessage\trun\n\\N\tthe key is NULL\t1\n\tSQL error 1 - empty\t2\n"
                "\\\\N\tSQL error 1 - backslash N\t2\na\\nb\\x1B\tSQL error 1 - x\\ty\t12\n");
  // Each comes back as it was.
  std::vector<FailedRow> back;
  std::vector<std::string> problems;
  ASSERT_TRUE(ReadErrors(dir_, Utf8Encoding(), &back, &problems, &error)) << error;
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i].key, rows[i].key) << i;
    EXPECT_EQ(back[i].message, rows[i].message) << i;
    EXPECT_EQ(back[i].run, rows[i].run) << i;
  }
  EXPECT_TRUE(problems.empty());
}

TEST_F(ManifestFiles, ErrorsReadAsStrictlyAsWritten) {
  std::string error;
  auto read = [&](const std::string &text, std::vector<FailedRow> *rows,
                  std::vector<std::string> *problems) {
    std::ofstream(dir_.PathOf(ErrorsName), std::ios::binary) << text;
    return ReadErrors(dir_, Utf8Encoding(), rows, problems, &error);
  };
  // Each line no export writes is named and left out, the others kept.
  std::vector<FailedRow> rows;
  std::vector<std::string> problems;
  ASSERT_TRUE(read("key\tmessage\trun\na\tm\t1\nb\tm\n\x01\tm\t1\nc\tm\t01\nd\tm\t\n"
                   "e\tm\t2\t3\n\\q\tm\t1\nf\tm\t3\ng\tm\t4",
                   &rows, &problems))
      << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0].key, "a");
  EXPECT_EQ(*rows[1].key, "f");
  EXPECT_EQ(rows[1].run, 3u);
  std::vector<std::string> want;
  for (int line : {3, 4, 5, 6, 7, 8, 10})
    want.push_back("errors.tsv line " + std::to_string(line) + " does not parse");
  EXPECT_EQ(problems, want);
  // One written before the run was named: no run known.
  rows.clear();
  problems.clear();
  ASSERT_TRUE(read("key\tmessage\n\\N\tthe key is NULL\nb\tm\n", &rows, &problems)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].key);
  EXPECT_EQ(rows[1].run, 0u);
  EXPECT_TRUE(problems.empty());
  for (const std::string text : {"", "key\tmessage\tmore\n", "a\tb\t1\n"}) {
    rows.clear();
    EXPECT_FALSE(read(text, &rows, &problems)) << text;
    EXPECT_NE(error.find("is not as an export writes it"), std::string::npos) << error;
  }
  std::filesystem::remove(dir_.PathOf(ErrorsName));
  rows.clear();
  EXPECT_TRUE(ReadErrors(dir_, Utf8Encoding(), &rows, &problems, &error));
  EXPECT_TRUE(rows.empty());
}

TEST_F(ManifestFiles, NullKeyFieldIsNoKey) {
  // Only the key of those bytes comes back from a field: \N is no field a
  // manifest's key may be.
  std::string back;
  EXPECT_TRUE(UnescapeField("\\\\N", &back));
  EXPECT_EQ(back, "\\N");
  EXPECT_FALSE(UnescapeField(NullKeyField, &back));
}

TEST_F(ManifestFiles, RunsKeepTheirNumbersAndEveryLineAsItWas) {
  std::string error;
  RunRecord first;
  first.started = "2027-01-02T03:04:05Z";
  first.condition = "k <= 'a\tb'";
  first.selected = 3;
  RunLog none;
  ASSERT_TRUE(none.Read(dir_, &error)) << error;
  EXPECT_EQ(none.next(), 1u);
  ASSERT_TRUE(none.Write(dir_, first, Durability::None, &error)) << error;
  EXPECT_EQ(Read(RunsName), std::string(RunsHeader) +
                                "2027-01-02T03:04:05Z\t\tk <= 'a\\tb'\t3\t0\t0\t0\tunfinished\n");
  // A forged line and a cut one are named and left out; the lines after
  // them keep their numbers, and the bytes are written again as they were.
  const std::string forged = "2027-01-02T03:04:05Z\t\t\\N\t1\t1\t0\t0\tdone\n";  // no end
  const std::string every =
      "2027-01-02T03:04:05Z\t2027-01-02T03:05:00Z\t\\N\t9\t7\t1\t1\tfailed rows\n";
  const std::string written = Read(RunsName);
  std::ofstream(dir_.PathOf(RunsName), std::ios::binary)
      << written + forged + every + "2027-01-02T03:04:05Z\t";
  RunLog log;
  ASSERT_TRUE(log.Read(dir_, &error)) << error;
  EXPECT_EQ(log.problems(), (std::vector<std::string>{"runs.tsv line 3 does not parse",
                                                      "runs.tsv line 5 does not parse"}));
  ASSERT_EQ(log.runs().size(), 2u);
  EXPECT_EQ(log.runs()[0].first, 1u);
  EXPECT_EQ(*log.runs()[0].second.condition, "k <= 'a\tb'");
  EXPECT_EQ(log.runs()[0].second.outcome, UnfinishedOutcome);
  EXPECT_EQ(log.Find(3), &log.runs()[1].second);
  EXPECT_FALSE(log.runs()[1].second.condition);
  EXPECT_EQ(log.runs()[1].second.exported, 7u);
  EXPECT_EQ(log.Find(2), nullptr);
  EXPECT_EQ(log.next(), 4u);
  RunRecord fourth = first;
  fourth.condition.reset();
  ASSERT_TRUE(log.Write(dir_, fourth, Durability::None, &error)) << error;
  RunLog again;
  ASSERT_TRUE(again.Read(dir_, &error)) << error;
  EXPECT_EQ(again.next(), 5u);
  EXPECT_EQ(again.problems(), std::vector<std::string>{"runs.tsv line 3 does not parse"});
  ASSERT_NE(again.Find(4), nullptr);
  EXPECT_FALSE(again.Find(4)->condition);
  // Whatever else is no runs.tsv.
  std::ofstream(dir_.PathOf(RunsName), std::ios::binary) << "started\tended\n";
  RunLog other;
  EXPECT_FALSE(other.Read(dir_, &error));
  EXPECT_NE(error.find("is not as an export writes it"), std::string::npos) << error;
}

}  // namespace
