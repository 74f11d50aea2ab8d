// lobfetch's files: a folder opened once, whose files are made, read and
// listed relative to it and never through a link; its lock; and a new file
// that replaces a name, the link itself when a link has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Files.h"
#include "export/ExportDir.h"
#include "export/Source.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder path_, opened as dir_, and a sibling outside_ that nothing
// done through dir_ may touch. Put and Get go through plain streams, as another program would,
// while Make goes through Folder and NewFile, so each way checks the other.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so no two tests of this fixture share a folder,
    // and what an earlier run left is removed first because some tests count entries.
    path_ = ::testing::TempDir() + "files_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(path_);
    fs::create_directories(path_);
    outside_ = path_ + "_outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs on a folder
    // that did not open.
    ASSERT_TRUE(dir_.Open(path_, &error_)) << error_;
  }
  void TearDown() override {
    // Windows keeps a folder that is open from going.
    dir_.Close();
    fs::remove_all(path_);
    fs::remove_all(outside_);
  }
  static void Put(const std::string &path, const std::string &text) {
    // The unnamed stream is closed at the end of this statement, so the bytes can be read by the
    // next one. An existing file is overwritten.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator; a file that cannot be opened gives an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A new file named `name` in `folder` with `text`.
  bool Make(const Folder &folder, const std::string &name, const std::string &text) {
    NewFile file;
    // The chain stops at the first step that fails, with that step's message in error_, and the
    // file then goes out of scope unpublished.
    return file.Create(folder, name, NewFileOptions(), &error_) &&
           file.Write(text.data(), text.size(), &error_) && file.Publish(&error_);
  }
  std::string path_, outside_, error_;
  Folder dir_;
};

TEST_F(FolderTest, FilesAreMadeListedAndReadRelativeToIt) {
  ASSERT_TRUE(Make(dir_, "a", "first")) << error_;
  ASSERT_TRUE(Make(dir_, "a", "second")) << error_;
  Folder sub;
  EntryKind kind;
  // Before "::" the language looks up only types and namespaces, so Make here is the enum although
  // the fixture has a method of that name.
  ASSERT_TRUE(dir_.OpenSubfolder("3f", Make::IfMissing, &sub, &kind, &error_)) << error_;
  ASSERT_TRUE(Make(sub, "b", "in the slot")) << error_;
  EXPECT_EQ(Get(path_ + "/a"), "second");
  EXPECT_EQ(Get(path_ + "/3f/b"), "in the slot");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(dir_.List(&entries, &error_)) << error_;
  // The two are the file a and the folder 3f; b lies one level down and is not counted.
  ASSERT_EQ(entries.size(), 2u) << "no temporary file is left";
  uint64_t size = 0;
  EXPECT_EQ(dir_.Look("a", &size), EntryKind::File);
  // "second" has 6 bytes and "first" has 5, so the size also shows that the later file took the
  // name.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(dir_.Look("3f", &size), EntryKind::Folder);
  EXPECT_EQ(dir_.Look("none", &size), EntryKind::Missing);
  Folder missing;
  EXPECT_FALSE(dir_.OpenSubfolder("4e", Make::No, &missing, &kind, &error_));
  EXPECT_EQ(kind, EntryKind::Missing);
  // A file that is not published leaves nothing.
  {
    // The block ends this file's life without a Publish, and its destructor has to take the
    // temporary file with it.
    NewFile dropped;
    ASSERT_TRUE(dropped.Create(dir_, "c", NewFileOptions(), &error_)) << error_;
  }
  EXPECT_EQ(dir_.Look("c", &size), EntryKind::Missing);
  ASSERT_TRUE(dir_.List(&entries, &error_));
  // Still two: neither the dropped c nor the refused 4e was left behind.
  EXPECT_EQ(entries.size(), 2u);
}

// Each failure names what was to be done and the path, in the same words on
// every platform.
TEST_F(FolderTest, FailuresNameWhatAndWhere) {
  ASSERT_TRUE(Make(dir_, "file", "x")) << error_;
  const std::string missing = dir_.PathOf("missing"), file = dir_.PathOf("file");
  InputFile in;
  EXPECT_FALSE(in.Open(dir_, "missing", &error_));
  // rfind with position 0 tests for a prefix. What follows the colon is the system's own reason,
  // which differs between platforms and is not compared.
  EXPECT_EQ(error_.rfind("cannot read '" + missing + "': ", 0), 0u) << error_;
  AppendFile append;
  EXPECT_FALSE(append.Open(dir_, "missing", &error_));
  EXPECT_EQ(error_.rfind("cannot write '" + missing + "': ", 0), 0u) << error_;
  EXPECT_EQ(CannotWrite(missing).rfind("cannot write '" + missing + "': ", 0), 0u);
  Folder other, sub;
  EXPECT_FALSE(other.Open(missing, &error_));
  EXPECT_EQ(error_.rfind("cannot use the folder '" + missing + "': ", 0), 0u) << error_;
  EntryKind kind;
  EXPECT_FALSE(dir_.OpenSubfolder("file", Make::No, &sub, &kind, &error_));
  EXPECT_EQ(error_, "cannot use '" + file + "': it is no folder");
}

TEST_F(FolderTest, ALockIsHeldByOneRunAtATime) {
  // A second opening of the same folder stands in for a second run, so the lock must conflict even
  // within one process, which POSIX record locks would not do.
  Folder other;
  ASSERT_TRUE(other.Open(path_, &error_)) << error_;
  Folder::LockState lock;
  // The return value tells only whether the call failed; whether the lock was got is in the state,
  // so Absent and InUse both come with true.
  ASSERT_TRUE(other.TakeLock("lobfetch.lock", Lock::Shared, Make::No, &lock, &error_)) << error_;
  EXPECT_EQ(lock, Folder::LockState::Absent) << "a verify makes no lock file";
  ASSERT_TRUE(dir_.TakeLock("lobfetch.lock", Lock::Exclusive, Make::IfMissing, &lock, &error_))
      << error_;
  EXPECT_EQ(lock, Folder::LockState::Taken);
  for (const Lock how : {Lock::Exclusive, Lock::Shared}) {
    ASSERT_TRUE(other.TakeLock("lobfetch.lock", how, Make::No, &lock, &error_)) << error_;
    EXPECT_EQ(lock, Folder::LockState::InUse) << (how == Lock::Exclusive);
  }
  // Only the lock goes: its file stays, or the next call with Make::No would give Absent instead
  // of Taken.
  dir_.Close();
  ASSERT_TRUE(other.TakeLock("lobfetch.lock", Lock::Shared, Make::No, &lock, &error_)) << error_;
  EXPECT_EQ(lock, Folder::LockState::Taken) << "the lock goes with the folder that held it";
}

TEST_F(FolderTest, TheSourceRecordComesBackAndTellsWhatDiffers) {
  ExportSource source;
  source.database = "r.db";
  source.table = "t";
  source.column = "v";
  // The tab is also what separates the fields of source.tsv, so this key comes back whole only if
  // it is escaped.
  source.key = "k\tey";
  source.suffix = ".pdf";
  source.fanOut = true;
  source.encoding = "cp1252";
  ASSERT_TRUE(WriteSource(dir_, source, Durability::None, &error_)) << error_;
  ExportSource back;
  ASSERT_TRUE(ReadSource(dir_, &back, &error_)) << error_;
  EXPECT_EQ(SourceDifference(source, back), "");
  EXPECT_EQ(Described(back), "DATABASE 'r.db', TABLE 't', COLUMN 'v', KEY 'k\\tey', "
                             "--suffix '.pdf', --fan-out, --encoding 'cp1252'");
  back.column = "w";
  // The first argument is "here" and the second "there".
  EXPECT_EQ(SourceDifference(back, source), "COLUMN is 'w' here, 'v' there");
  back = source;
  back.fanOut = false;
  EXPECT_EQ(SourceDifference(back, source), "--fan-out is 'no' here, 'yes' there");
  // What no export writes is refused.
  for (const std::string &forged :
       {std::string(), std::string("field\tvalue\n"), Get(path_ + "/source.tsv") + "extra\tline\n",
        std::string("field\tvalue\ndatabase\tr.db\ntable\tt\ncolumn\tv\nkey\tk\nname\t\n"
                    "suffix\t\nfan-out\tmaybe\nencoding\tutf-8\n")}) {
    // The list was built before the first pass, so its third text holds the genuine record plus a
    // line, not an earlier forgery.
    Put(path_ + "/source.tsv", forged);
    EXPECT_FALSE(ReadSource(dir_, &back, &error_)) << forged;
  }
}

#ifndef _WIN32
TEST_F(FolderTest, NoLinkInItIsFollowed) {
  Put(outside_ + "/passwd", "original");
  fs::create_directory_symlink(outside_, path_ + "/0d");
  fs::create_symlink(outside_ + "/passwd", path_ + "/link");
  // A slot that is a link is no folder of the export.
  Folder slot;
  EntryKind kind;
  // Even with Make::IfMissing a link counts as something present: it is neither followed nor
  // replaced by a folder.
  EXPECT_FALSE(dir_.OpenSubfolder("0d", Make::IfMissing, &slot, &kind, &error_));
  EXPECT_EQ(kind, EntryKind::Link);
  EXPECT_NE(error_.find("it is a link"), std::string::npos) << error_;
  ExportDir exported(path_);
  ASSERT_TRUE(exported.Open(&error_)) << error_;
  std::string name;
  bool missing;
  EXPECT_EQ(exported.Locate("0d/passwd", Make::IfMissing, &name, &missing, &error_), nullptr);
  // The file does exist behind the link, so the null result is a refusal, and missing must not
  // report it as a mere absence.
  EXPECT_FALSE(missing);
  // A link in a file's place is read as no file, and replaced, never its
  // target.
  uint64_t size;
  EXPECT_EQ(dir_.Look("link", &size), EntryKind::Link);
  InputFile in;
  EXPECT_FALSE(in.Open(dir_, "link", &error_));
  EXPECT_NE(error_.find("no regular file"), std::string::npos) << error_;
  AppendFile append;
  EXPECT_FALSE(append.Open(dir_, "link", &error_));
  // Publishing replaces the directory entry, so the link becomes a regular file; writing through
  // it would have changed the original text outside.
  ASSERT_TRUE(Make(dir_, "link", "new")) << error_;
  EXPECT_EQ(dir_.Look("link", &size), EntryKind::File);
  EXPECT_EQ(Get(path_ + "/link"), "new");
  EXPECT_EQ(Get(outside_ + "/passwd"), "original");
  // The temporary files of a killed run go; links and other names stay.
  Put(path_ + "/x.~0123456789", "torn");
  fs::create_symlink(outside_ + "/passwd", path_ + "/y.~0123456789");
  Put(outside_ + "/z.~0123456789", "not ours");
  // x and y have the same form of name, but y is a link. z could be reached only through the link
  // 0d, so a sweep that followed it would delete z.
  exported.RemoveTemporaries();
  EXPECT_FALSE(fs::exists(path_ + "/x.~0123456789"));
  // is_symlink looks at the link itself, where exists would answer for its target.
  EXPECT_TRUE(fs::is_symlink(path_ + "/y.~0123456789"));
  EXPECT_TRUE(fs::exists(outside_ + "/z.~0123456789"));
}

// Under a run's feet, from outside Windows' sharing: the names it holds
// replaced or removed are told apart from the files it has open.
TEST_F(FolderTest, AHeldFilesNameIsWatched) {
  // The file has to be there first, as AppendFile opens an existing file and makes none.
  Put(path_ + "/manifest.tsv", "header\n");
  AppendFile manifest;
  ASSERT_TRUE(manifest.Open(dir_, "manifest.tsv", &error_)) << error_;
  Folder::LockState lock;
  ASSERT_TRUE(dir_.TakeLock("lobfetch.lock", Lock::Exclusive, Make::IfMissing, &lock, &error_));
  EXPECT_EQ(manifest.FileState(), NameState::Same);
  EXPECT_EQ(dir_.LockFileState(), NameState::Same);
  struct stat s;
  ASSERT_EQ(stat((path_ + "/lobfetch.lock").c_str(), &s), 0);
  // True when the group or others may read but not write: 0644 gives true through 040 without 020,
  // while 0600 and 0666 give false.
  const bool readOnly = ((s.st_mode & 040) && !(s.st_mode & 020)) ||
                        ((s.st_mode & 04) && !(s.st_mode & 02));
  EXPECT_FALSE(readOnly) << "readable by those who may not write it: " << (s.st_mode & 0777);
  Put(path_ + "/new", "header\n");
  // The new file has the same bytes, so only the file's identity, not its content, can tell that
  // it was replaced.
  fs::rename(path_ + "/new", path_ + "/manifest.tsv");
  EXPECT_EQ(manifest.FileState(), NameState::Replaced);
  fs::remove(path_ + "/manifest.tsv");
  EXPECT_EQ(manifest.FileState(), NameState::Removed);
  // The locked file still exists under another name, but the state is that of the name, which is
  // now gone.
  fs::rename(path_ + "/lobfetch.lock", path_ + "/moved");
  EXPECT_EQ(dir_.LockFileState(), NameState::Removed);
}

TEST_F(FolderTest, APipeOrADeviceIsNeverWaitedOn) {
  // A plain open of a pipe for reading blocks until a writer comes, and none ever does here, so a
  // wrong way of opening would hang the test.
  ASSERT_EQ(mkfifo((path_ + "/manifest.tsv").c_str(), 0600), 0);
  InputFile in;
  EXPECT_FALSE(in.Open(dir_, "manifest.tsv", &error_));
  EXPECT_NE(error_.find("no regular file"), std::string::npos) << error_;
  Folder::LockState lock;
  ASSERT_EQ(mkfifo((path_ + "/lobfetch.lock").c_str(), 0600), 0);
  // A pipe in the lock file's place is a failure, not a lock in use, so the call itself returns
  // false.
  EXPECT_FALSE(dir_.TakeLock("lobfetch.lock", Lock::Exclusive, Make::IfMissing, &lock, &error_));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(dir_.List(&entries, &error_));
  for (const FolderEntry &e : entries) EXPECT_EQ(e.kind, EntryKind::Other) << e.name;
}
#endif

}  // namespace
