// The SHA-256 an export records for each value and a verify takes again of
// each file: the platform library's digests, whole and in pieces, and
// ChunkHash, which takes a large chunk's beside its write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Sha256.h"
#include "export/ChunkHash.h"
#include "export/ExportDir.h"

namespace {

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(Sha256::Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  const std::string million(1000000, 'a');
  for (size_t at = 0; at < million.size(); at += 4096)
    pieces.Update(million.data() + at, std::min<size_t>(4096, million.size() - at));
  EXPECT_EQ(pieces.Hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Hex starts afresh.
  pieces.Update("abc", 3);
  EXPECT_EQ(pieces.Hex(), Sha256::Of("abc"));
}

TEST(ChunkHash, ChunksSmallAndLargeGiveEachValuesOwnDigest) {
  // Chunks that take turns between two areas, as the reader gives them;
  // small and large, so that the thread is started, used, left idle and used
  // again, and no value's bytes leak into the next one's digest.
  const size_t sizes[] = {0, 10, ChunkHash::BackgroundBytes, 3 * ChunkHash::BackgroundBytes + 7,
                          100, ChunkHash::BackgroundBytes - 1, 1 << 20};
  std::string areas[2];
  ChunkHash hash;
  for (int round = 0; round < 3; ++round)
    for (size_t size : sizes) {
      std::string value(size, '\0');
      for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>(i * 31 + size + round);
      size_t turn = 0;
      for (size_t at = 0; at < size; at += 65535, turn ^= 1) {
        areas[turn].assign(value, at, 65535);
        hash.Add(areas[turn].data(), areas[turn].size());
      }
      EXPECT_EQ(hash.Digest(), Sha256::Of(value)) << size << " bytes, round " << round;
    }
}

TEST(Sha256, AFileWholeAsItIsRead) {
  const std::string path = ::testing::TempDir() + "hash_test_file";
  std::string value(3 << 20, '\0');
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 131 + 7);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(value.data(), 1, value.size(), f), value.size());
  std::fclose(f);
  uint64_t size = 0;
  std::string sha256, error;
  Folder folder;
  ASSERT_TRUE(folder.Open(::testing::TempDir(), &error)) << error;
  ASSERT_TRUE(HashFile(folder, "hash_test_file", &size, &sha256, &error)) << error;
  EXPECT_EQ(size, value.size());
  EXPECT_EQ(sha256, Sha256::Of(value));
  std::remove(path.c_str());
  EXPECT_FALSE(HashFile(folder, "hash_test_file", &size, &sha256, &error));
  EXPECT_EQ(error.rfind("cannot read '" + folder.PathOf("hash_test_file") + "': ", 0), 0u)
      << error;
}

}  // namespace
