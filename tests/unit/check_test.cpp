// What --check says of the first byte where the library's value and the
// client's stream part: where, in which segment, and what a shift means.
#include <gtest/gtest.h>

#include <string>

#include "check/Difference.h"

namespace {

// A value whose bytes all differ from their neighbours', so that a shift
// shows.
std::string Value(size_t size) {
  std::string value(size, '\0');
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<char>(i * 7 % 251 + 1);
  return value;
}

TEST(DescribeDifference, AShiftInALaterSegmentIsNamed) {
  const std::string client = Value(70000);
  // The library's bytes from 32767 on are the client's from one byte on, as
  // when the client's sqllsk counts from 0.
  std::string library = client.substr(0, 32767) + client.substr(32768) + '\0';
  EXPECT_EQ(DescribeDifference(library.data(), 70000, 32767, client.substr(32767, 72)),
            "at byte 32767 of 70000 (the second segment) the library's bytes are the "
            "client's from byte 32768: this client's sqllsk seems to count positions from 0");
  // From two bytes back, in the third segment.
  library = client.substr(0, 65534) + client.substr(65532, 70000 - 65534);
  EXPECT_EQ(DescribeDifference(library.data(), 70000, 65534, client.substr(65534, 72)),
            "at byte 65534 of 70000 (the third segment) the library's bytes are the "
            "client's from byte 65532: this client's sqllsk seems to count positions from 3");
}

TEST(DescribeDifference, OtherDifferencesSayWhereOnly) {
  const std::string client = Value(40000);
  std::string library = client;
  library[100] ^= 1;
  EXPECT_EQ(DescribeDifference(library.data(), 40000, 100, client.substr(100, 72)),
            "at byte 100 of 40000 (the first segment) the bytes differ");
  // A shift in the first segment is no seek's.
  library = client.substr(0, 100) + client.substr(101) + '\0';
  EXPECT_EQ(DescribeDifference(library.data(), 40000, 100, client.substr(100, 72)),
            "at byte 100 of 40000 (the first segment) the library's bytes are the client's "
            "from byte 101");
  // Too near the end to tell a shift.
  library = client;
  library[39998] ^= 1;
  EXPECT_EQ(DescribeDifference(library.data(), 40000, 39998, client.substr(39998)),
            "at byte 39998 of 40000 (the second segment) the bytes differ");
}

}  // namespace
