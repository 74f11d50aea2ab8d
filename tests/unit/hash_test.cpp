// The SHA-256 an export records for each value: the platform library's
// digests, whole and in pieces, and ValueHash, which takes a large value's
// on a thread beside its write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sha256.h"
#include "export/ValueHash.h"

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

TEST(ValueHash, InlineAndBesideTheWriteGiveEachValuesOwnDigest) {
  // Small and large in turn, so that the thread is started, used, left idle
  // and used again, and no value's bytes leak into the next one's digest.
  const size_t sizes[] = {0, 10, ValueHash::BackgroundBytes, 3 * ValueHash::BackgroundBytes + 7,
                          100, ValueHash::BackgroundBytes - 1, 1 << 20};
  ValueHash hash;
  for (int round = 0; round < 3; ++round)
    for (size_t size : sizes) {
      std::string value(size, '\0');
      for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>(i * 31 + size + round);
      hash.Start(value.data(), value.size());
      EXPECT_EQ(hash.Digest(), Sha256::Of(value)) << size << " bytes, round " << round;
    }
}

}  // namespace
