// lobFetchColumn through liblobFetch.so over the SQLite client, against what a
// user would write instead: prepare, step, sqlite3_column_blob and memcpy of
// the same row on a connection of their own.
//
// The program builds its own database in a fresh temporary directory, one row
// per size, and removes the directory when it ends.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SqliteClient.h"
#include "UnitSqlApi.h"
#include "BenchCommon.h"
#include "lobFetch.h"

namespace {

const int64_t kSizes[] = {0, 100, 4096, 32767, 32768, 65536, 1 << 20, 8 << 20};

std::string g_dbPath;
uint16_t g_cursor = 0;     // the SQLite client's cursor lobFetchColumn reads on
sqlite3 *g_direct = nullptr;  // the user's own connection
bool g_failed = false;        // a fetch did not deliver its value

bool Exec(sqlite3 *db, const char *sql) {
  char *message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
  sqlite3_free(message);
  return false;
}

// One row per size, keyed by the size; bytes without a zero byte.
bool CreateDatabase(const std::string &path) {
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            Exec(db, "create table longs (id integer primary key, body blob)");
  sqlite3_stmt *insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "insert into longs values (?, ?)", -1, &insert,
                                nullptr) == SQLITE_OK;
  for (int64_t size : kSizes) {
    if (!ok) break;
    const std::vector<char> value = MakeValue(static_cast<uint32_t>(size));
    sqlite3_bind_int64(insert, 1, size);
    // An empty value is stored as an empty blob, not as NULL.
    sqlite3_bind_blob(insert, 2, size ? value.data() : "", static_cast<int>(size),
                      SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  if (!ok) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  return ok;
}

// The user's way: one statement per fetch, the blob copied out and ended
// with a zero byte like lobFetchColumn's.
bool DirectFetch(const char *sql, char *buffer, uint32_t maxLength) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(g_direct, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  bool ok = false;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const void *data = sqlite3_column_blob(stmt, 0);
    uint32_t n = static_cast<uint32_t>(sqlite3_column_bytes(stmt, 0));
    if (n > maxLength) n = maxLength;
    if (n) std::memcpy(buffer, data, n);
    buffer[n] = '\0';
    ok = true;
  }
  sqlite3_finalize(stmt);
  return ok;
}

void BM_SqliteAgainstDirect(benchmark::State &state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const std::vector<char> value = MakeValue(size);
  std::vector<char> buffer(size + 1u);
  const std::string where = "id = " + std::to_string(size);
  const std::string sql = "select body from longs where " + where;
  int32_t code = 0;
  char text[300] = {};

  auto lib = [&] {
    benchmark::DoNotOptimize(lobFetchColumn(g_cursor, "longs", "body", where.c_str(),
                                            buffer.data(), size, &code, text));
  };
  // lobFetchColumn leaves its statement on the row, so the client's
  // connection keeps its read lock on the file; while it is held, SQLite
  // lets the other connection in this process skip its own file locking.
  // Fetching past the last row (untimed) ends the statement and its read
  // transaction, which keeps the direct fetch from that gift.
  auto release = [] {
    while (sqlfet(g_cursor) == 0) {
    }
  };
  auto direct = [&] { benchmark::DoNotOptimize(DirectFetch(sql.c_str(), buffer.data(), size)); };
  auto correct = [&] {
    // An empty value's data() may be null, which memcmp must not get.
    return (size == 0 || std::memcmp(buffer.data(), value.data(), size) == 0) &&
           buffer[size] == '\0';
  };

  std::fill(buffer.begin(), buffer.end(), 'x');
  if (lobFetchColumn(g_cursor, "longs", "body", where.c_str(), buffer.data(), size, &code,
                     text) != 1 || !correct()) {
    state.SkipWithError((std::string("lobFetchColumn did not deliver the value: ") + text).c_str());
    g_failed = true;
    return;
  }
  std::fill(buffer.begin(), buffer.end(), 'x');
  if (!DirectFetch(sql.c_str(), buffer.data(), size) || !correct()) {
    state.SkipWithError("the direct fetch did not deliver the value");
    g_failed = true;
    return;
  }

  const int n = std::max(BatchSize(lib), BatchSize(direct));
  release();
  std::vector<double> ratios, libTimes, directTimes;
  bool libFirst = true;
  for (auto _ : state) {
    double tl, td;
    if (libFirst) {
      tl = TimeBatch(lib, n);
      release();
      td = TimeBatch(direct, n);
    } else {
      td = TimeBatch(direct, n);
      tl = TimeBatch(lib, n);
      release();
    }
    libFirst = !libFirst;
    ratios.push_back(tl / td);
    libTimes.push_back(tl / n);
    directTimes.push_back(td / n);
    state.SetIterationTime(tl);
  }
  // One iteration is one batch of n library calls; its time is theirs.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * size);
  state.counters["ratio"] = Median(ratios);
  state.counters["lib_ns"] = Median(libTimes) * 1e9;
  state.counters["direct_ns"] = Median(directTimes) * 1e9;
  state.counters["implied_bytes"] = static_cast<double>(ImpliedBytes(size));
  state.counters["passes"] = size ? 1.0 + (size - 1) / kStride : 1.0;
  state.counters["calls_per_batch"] = n;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "lobfetch-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  g_dbPath = (dir / "bench.db").string();

  int status = 1;
  if (CreateDatabase(g_dbPath) &&
      sqlite3_open_v2(g_dbPath.c_str(), &g_direct, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlcnc(&g_cursor, g_dbPath.c_str(), 0) == 0) {
    auto *b = benchmark::RegisterBenchmark("BM_SqliteAgainstDirect", BM_SqliteAgainstDirect);
    for (int64_t size : kSizes) b->Arg(size);
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    status = g_failed ? 1 : 0;
  } else {
    std::fprintf(stderr, "could not set up the database in %s\n", dir.c_str());
  }
  if (g_cursor) sqldis(g_cursor);
  sqlite3_close(g_direct);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  benchmark::Shutdown();
  return status;
}
