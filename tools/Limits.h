// lobfetch's limits, each in one place: the parser, the help text and the
// checks all read them from here.
#ifndef LOBFETCH_TOOL_LIMITS_H
#define LOBFETCH_TOOL_LIMITS_H

#include <cstddef>

// -j N: the most connections an export opens at once.
constexpr unsigned MaxJobs = 64;

// The longest key an export takes, in bytes: the key is bound as text into a
// buffer of one byte more, whose size the client takes in one byte.
constexpr size_t MaxKeyBytes = 254;

// The longest name an exported file gets, its suffix included, and the most a
// file's temporary name adds to it: together short enough for every common
// file system (255 bytes) with room to spare.
constexpr size_t TemporaryEndingBytes = 12;
constexpr size_t MaxFileNameBytes = 200 - TemporaryEndingBytes;

#endif  // LOBFETCH_TOOL_LIMITS_H
