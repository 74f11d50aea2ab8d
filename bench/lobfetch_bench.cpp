// lobFetchColumn over the in-memory client: its own overhead against the
// hand-written reference, its copy speed against memcpy, and per call the
// heap blocks it takes and the bytes the client delivers.
//
// Ratios are taken inside each benchmark from interleaved batches (library,
// then the other side, order alternating), so both sides see the same machine
// state; `ratio` is the median of the per-pair ratios. Pairs rotate through
// four stack positions, since the alignment of the 4096-byte chunk areas on
// the stack moves the figures by several per cent; `ratio_worst` is the
// highest per-position median.
#include <benchmark/benchmark.h>

#include <alloca.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "MemoryClient.h"
#include "Reference.h"
#include "BenchCommon.h"
#include "lobFetch.h"

namespace {


// Set when a call did not deliver its value: the program then fails, so the
// smoke run catches it.
bool g_failed = false;

const char kTable[] = "DOCUMENTS";
const char kColumn[] = "BODY";
const char kWhere[] = "DOC_ID = 4711";

// Interleaved timing of two sides, one pair of batches per benchmark
// iteration. Each pair runs at one of four stack positions 16 bytes apart, so
// every alignment (mod 64) of the sides' stack buffers occurs in one run;
// within a process only one of them would, chosen by address randomisation.
constexpr size_t kStackPositions = 4;

template <class F>
__attribute__((noinline)) double TimeAtStackPosition(F &f, int n, size_t position) {
  void *pad = alloca(16 * position + 1);
  benchmark::DoNotOptimize(pad);
  return TimeBatch(f, n);
}

struct Pairs {
  std::vector<double> ratios, aTimes, bTimes;
  std::vector<double> byPosition[kStackPositions];
  size_t count = 0;

  // Times one pair: a then b, or b then a on every other pair.
  template <class A, class B>
  double Run(A &a, B &b, int n) {
    const size_t position = count / 2 % kStackPositions;
    double ta, tb;
    if (count % 2 == 0) {
      ta = TimeAtStackPosition(a, n, position);
      tb = TimeAtStackPosition(b, n, position);
    } else {
      tb = TimeAtStackPosition(b, n, position);
      ta = TimeAtStackPosition(a, n, position);
    }
    ++count;
    ratios.push_back(ta / tb);
    byPosition[position].push_back(ta / tb);
    aTimes.push_back(ta / n);
    bTimes.push_back(tb / n);
    return ta;
  }
  // The highest of the per-position medians.
  double WorstRatio() const {
    double worst = 0;
    for (const auto &r : byPosition)
      if (!r.empty()) worst = std::max(worst, Median(r));
    return worst;
  }
};

struct Fetcher {
  std::vector<char> value, buffer;
  uint32_t size;
  int32_t code = 0;
  char text[300] = {};

  explicit Fetcher(uint32_t n) : value(MakeValue(n)), buffer(n + 1u, 'x'), size(n) {
    memclient::SetValue(value.data(), size);
  }
  bool Library() {
    return lobFetchColumn(1, kTable, kColumn, kWhere, buffer.data(), size, &code, text) == 1;
  }
  bool Reference() {
    return ReferenceFetch(1, kTable, kColumn, kWhere, buffer.data(), size, &code, text) == 1;
  }
  // The buffer holds the whole value and its zero byte.
  bool Correct() const {
    return std::memcmp(buffer.data(), value.data(), size) == 0 && buffer[size] == '\0';
  }
};

// Checks one call of `fetch`, leaving an error on `state` when it failed.
template <class F>
bool CheckedCall(benchmark::State &state, Fetcher &f, F fetch, const char *who) {
  std::fill(f.buffer.begin(), f.buffer.end(), 'x');
  if (!fetch() || !f.Correct()) {
    state.SkipWithError((std::string(who) + " did not deliver the value: " + f.text).c_str());
    g_failed = true;
    return false;
  }
  return true;
}

// Own overhead against the reference; per call also the heap blocks taken
// and the bytes the client delivered.
void BM_Overhead(benchmark::State &state) {
  Fetcher f(static_cast<uint32_t>(state.range(0)));
  auto lib = [&] { benchmark::DoNotOptimize(f.Library()); };
  auto ref = [&] { benchmark::DoNotOptimize(f.Reference()); };
  if (!CheckedCall(state, f, [&] { return f.Library(); }, "lobFetchColumn") ||
      !CheckedCall(state, f, [&] { return f.Reference(); }, "reference"))
    return;

  const uint64_t allocBefore = alloccount::Allocations();
  const uint64_t bytesBefore = memclient::DeliveredBytes();
  f.Library();
  const uint64_t libAllocations = alloccount::Allocations() - allocBefore;
  const uint64_t clientBytes = memclient::DeliveredBytes() - bytesBefore;
  const uint64_t refBefore = alloccount::Allocations();
  f.Reference();
  const uint64_t refAllocations = alloccount::Allocations() - refBefore;

  const int n = std::max(BatchSize(lib), BatchSize(ref));
  Pairs pairs;
  for (auto _ : state) state.SetIterationTime(pairs.Run(lib, ref, n));
  // One iteration is one batch of n library calls; its time is theirs.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * f.size);
  state.counters["ratio"] = Median(pairs.ratios);
  state.counters["ratio_worst"] = pairs.WorstRatio();
  state.counters["lib_ns"] = Median(pairs.aTimes) * 1e9;
  state.counters["ref_ns"] = Median(pairs.bTimes) * 1e9;
  state.counters["allocations"] = static_cast<double>(libAllocations);
  state.counters["ref_allocations"] = static_cast<double>(refAllocations);
  state.counters["client_bytes"] = static_cast<double>(clientBytes);
  state.counters["implied_bytes"] = static_cast<double>(ImpliedBytes(f.size));
  state.counters["calls_per_batch"] = n;
}

// Copy speed against one memcpy of the same bytes: of the first chunk pass
// alone up to 32767 bytes, of all passes above.
void BM_CopySpeed(benchmark::State &state) {
  Fetcher f(static_cast<uint32_t>(state.range(0)));
  std::vector<char> plain(f.size + 1u);
  auto lib = [&] { benchmark::DoNotOptimize(f.Library()); };
  auto copy = [&] {
    std::memcpy(plain.data(), f.value.data(), f.size);
    benchmark::ClobberMemory();
  };
  if (!CheckedCall(state, f, [&] { return f.Library(); }, "lobFetchColumn")) return;

  const int n = std::max(BatchSize(lib), BatchSize(copy));
  Pairs pairs;
  for (auto _ : state) state.SetIterationTime(pairs.Run(lib, copy, n));
  // One iteration is one batch of n library calls; its time is theirs.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * f.size);
  // The library's time over memcpy's, turned round: the share of memcpy's
  // speed the library reaches.
  state.counters["memcpy_fraction"] = 1 / Median(pairs.ratios);
  state.counters["memcpy_ratio"] = Median(pairs.ratios);
  state.counters["lib_bytes_per_second"] = f.size / Median(pairs.aTimes);
  state.counters["memcpy_bytes_per_second"] = f.size / Median(pairs.bTimes);
}

void Sizes(benchmark::internal::Benchmark *b) {
  for (int64_t size : {0, 100, 4096, 32767, 32768, 65536, 1 << 20, 8 << 20, 64 << 20})
    b->Arg(size);
}

}  // namespace

BENCHMARK(BM_Overhead)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopySpeed)
    ->Arg(100)->Arg(4096)->Arg(32767)->Arg(1 << 20)->Arg(8 << 20)->Arg(64 << 20)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
