// How the library reads a value past one segment: again, segment by segment,
// each pass seeking to SegmentNumber * SegmentStride + 1. lobfetch --check
// names a difference by the segment it falls in.
#ifndef LOBFETCH_SEGMENT_H
#define LOBFETCH_SEGMENT_H

#include <stdint.h>

constexpr uint32_t SegmentStride = 32767;

#endif  // LOBFETCH_SEGMENT_H
