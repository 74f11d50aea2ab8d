// lobfetch's limits, each in one place: the parser, the help text and the
// checks all read them from here.
#ifndef LOBFETCH_TOOL_LIMITS_H
#define LOBFETCH_TOOL_LIMITS_H

#include <cstddef>
#include <cstdint>

// -j N: the most connections an export, a check or a verify uses at once.
constexpr unsigned MaxJobs = 64;

// Where standard error is no terminal (a log), the progress line is written
// as a line of its own this many seconds apart; --progress N sets from 1 to
// MaxProgressSeconds.
constexpr unsigned DefaultProgressSeconds = 60;
constexpr unsigned MaxProgressSeconds = 86400;

// The longest key, and the longest name that --name takes from a row, in
// bytes: each is bound as text into a buffer of one byte more, whose size
// the client takes in one byte.
constexpr size_t MaxKeyBytes = 254;
// The most of a key or name longer than that which is read whole, as the
// client reads it as a long value, to show it and to name a file from it.
constexpr size_t MaxWholeTextBytes = 65536;

// A file's temporary name (Files.h) is its name, the mark and this many
// letters and digits, so that no name lobfetch gives a file has that form.
constexpr char TemporaryMark[] = ".~";
constexpr size_t TemporaryDigits = 10;
constexpr size_t TemporaryEndingBytes = sizeof TemporaryMark - 1 + TemporaryDigits;
// The longest name an exported file gets, its suffix included: with its
// temporary ending short enough for every common file system (255 bytes)
// with room to spare.
constexpr size_t MaxFileNameBytes = 200 - TemporaryEndingBytes;

// The hex digits of a key's SHA-256 that tell apart names that would be
// equal where case is ignored, or that end a name cut to its limit.
constexpr size_t KeyHashDigits = 16;
// The '~' and the hash digits that end such a name, and the least of its
// key or name that a name keeps beside the longest suffix.
constexpr size_t HashEndingBytes = 1 + KeyHashDigits;
constexpr size_t LeastSourceBytes = 23;

// Files are read, and written anew, this many bytes at a time: few calls,
// and a large file never held whole.
constexpr size_t FileBufferBytes = 1 << 20;
// A read of a few bytes at a time, into a buffer on the stack: a small file
// (source.tsv), a key or name read whole.
constexpr size_t SmallReadBytes = 4096;
// The most of source.tsv that is read: far more than an export writes.
constexpr size_t MaxSourceFileBytes = 1 << 20;

// An export reads each value in order in reads of this many bytes, the most
// a read's 16-bit length can ask for: fewer reads, fewer round trips.
constexpr uint16_t ChunkBytes = 65535;

// An export streams the listed keys in ranges of consecutive keys, one
// execute each: about RangesPerJob ranges for each of its connections, as
// many for each, so that all stay busy to the end, but never fewer than
// MinRangeRows rows in one, so that the execute is shared by many rows, nor
// more than MaxRangeRows, the most work a stop takes back (a range's files
// are listed once its stream has ended).
constexpr size_t RangesPerJob = 8;
constexpr size_t MinRangeRows = 64;
constexpr size_t MaxRangeRows = 4096;

// The files an export has named are made durable together, with their
// folder, before the manifest lists them: once about this many seconds have
// passed since the first of them was done, or once they hold this many bytes.
constexpr double SyncBatchSeconds = 1.0;
constexpr uint64_t SyncBatchBytes = 256u << 20;

#endif  // LOBFETCH_TOOL_LIMITS_H
