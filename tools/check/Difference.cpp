#include "check/Difference.h"

#include <algorithm>

#include "Segment.h"

namespace {

constexpr int MostShift = 8;
// The client's bytes kept from the first difference on, to tell a shift.
constexpr size_t WindowBytes = 72;

// "the second segment" for segment 1 (from 0), "segment 12" past the tenth.
std::string SegmentName(uint64_t n) {
  static const char *const Words[] = {"first", "second", "third", "fourth", "fifth",
                                      "sixth", "seventh", "eighth", "ninth", "tenth"};
  return n < 10 ? std::string("the ") + Words[n] + " segment" : "segment " + std::to_string(n + 1);
}

}  // namespace

std::string DescribeDifference(const char *library, uint64_t length, uint64_t at,
                               std::string_view client) {
  const uint64_t segment = at / SegmentStride;
  const std::string where = "at byte " + std::to_string(at) + " of " + std::to_string(length) +
                            " (" + SegmentName(segment) + ") ";
  std::string text = where + "the bytes differ";
  // The client's byte at `at` + shift; before `at` it is the library's.
  auto clientAt = [&](int64_t position) -> int {
    if (position < 0) return -1;
    if (static_cast<uint64_t>(position) < at) return static_cast<unsigned char>(library[position]);
    const uint64_t i = static_cast<uint64_t>(position) - at;
    return i < client.size() ? static_cast<unsigned char>(client[i]) : -1;
  };
  if (client.size() < MostShift + 8u) return text;
  const uint64_t compared = std::min<uint64_t>(length - at, client.size() - MostShift);
  if (compared < 8) return text;
  for (int shift = -MostShift; shift <= MostShift; ++shift) {
    if (shift == 0) continue;
    bool same = true;
    for (uint64_t i = 0; same && i < compared; ++i)
      same = clientAt(static_cast<int64_t>(at + i) + shift) ==
             static_cast<unsigned char>(library[at + i]);
    if (!same) continue;
    text = where + "the library's bytes are the client's from byte " +
           std::to_string(static_cast<int64_t>(at) + shift);
    // The library seeks to a segment's start counting from 1: a client that
    // reads `shift` bytes further counts from 1 - shift.
    if (segment > 0)
      text += ": this client's sqllsk seems to count positions from " +
              std::to_string(1 - shift);
    return text;
  }
  return text;
}

void Comparison::Add(const char *data, size_t size) {
  size_t same = 0;
  if (!differs_) {
    const uint64_t left = length_ > at_ ? length_ - at_ : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
    while (same < n && data[same] == library_[at_ + same]) ++same;
    if (same < size) {
      differs_ = true;
      differsAt_ = at_ + same;
    }
  }
  if (differs_ && window_.size() < WindowBytes)
    window_.append(data + same, std::min(size - same, WindowBytes - window_.size()));
  at_ += size;
}

std::string Comparison::Describe() const {
  return DescribeDifference(library_, length_, differsAt_, window_);
}
