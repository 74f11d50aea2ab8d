// The export's run as one object, shared by its two files: Export.cpp sets
// the folder up, cuts the listed keys into ranges, shares them out and
// reports; ExportRows.cpp is what each worker does with a range of keys.
#ifndef LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H
#define LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "Files.h"
#include "Options.h"
#include "RunReport.h"
#include "database/Connection.h"
#include "database/Keys.h"
#include "database/Statements.h"
#include "export/ExportDir.h"
#include "export/Names.h"
#include "export/Runs.h"

class ChunkHash;
class Committer;
class RangeReader;

class ExportRun {
 public:
  ExportRun(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect), keys_(o.nameColumn != nullptr),
        durability_(o.noSync ? Durability::None : Durability::Batch), report_(o, "rows"),
        dir_(o.dir) {
    naming_.suffix = o.suffix;
    naming_.byName = o.nameColumn != nullptr;
    naming_.fanOut = o.fanOut;
    naming_.encoding = &encoding_;
  }

  int Run();

  // One worker's share of the ranges (ExportRows.cpp).
  void Work() noexcept;

 private:
  bool Prepare(std::string *error);
  bool ReadRows(std::string *error);
  bool TakeSource(const ExportDir::Holding &holding, std::string *error);
  bool KeepDone(bool haveManifest, std::vector<bool> *kept, std::string *error);
  void SayEqualKeys(const Client &client, SqlCursor cursor);
  void CutRanges(const std::vector<bool> &kept);
  void KeepEarlierFailures(const ManifestIndex &index, const std::vector<bool> &whole);
  std::vector<FailedRow> EarlierFailures();
  bool RecordRun(std::string *error);
  // The summary; `counted` once the rows to export are known.
  int End(bool counted);

  // Consecutive listed keys, positions in order_ from `begin` to `end`.
  struct KeyRange {
    uint32_t begin, end;
  };
  // A range's rows as the stream meets them (ExportRows.cpp).
  struct Matches;
  enum class Streamed { Ended, Broken, Stop };
  bool ExportRange(RangeReader &reader, ChunkHash &hash, const KeyRange &range);
  Streamed Stream(RangeReader &reader, ChunkHash &hash, std::string_view first,
                  std::string_view last, Matches *matches, size_t only, std::string *error);
  bool Retry(RangeReader &reader, ChunkHash &hash, Matches *matches, size_t i);
  void Unexport(Matches *matches, size_t i);
  enum class Exported { Done, Failed, Stop };
  Exported ExportValue(RangeReader &reader, ChunkHash &hash, size_t row, std::string *line,
                       uint32_t *length);
  void RowFailed(size_t row, const std::string &message);

  const Libraries &libraries_;
  const Options &o_;
  const ConnectString &connect_;
  KeyList keys_;
  Naming naming_;
  const Durability durability_;
  std::vector<uint32_t> order_;   // the rows that a key can select, in the listing's order
  std::vector<bool> kept_;        // the rows an earlier run exported
  std::vector<KeyRange> ranges_;  // the ranges that hold a row to export
  size_t todo_ = 0;               // the rows to export or to fail
  size_t nullKeys_ = 0;           // the rows whose key is NULL, which always fail
  uint64_t skipped_ = 0;
  // After o_, which it is made from.
  const std::string rangeStatement_ =
      RangeStatement(o_.keyColumn, o_.column, o_.table, o_.condition);
  const std::string plainRangeStatement_ =
      RangeStatement(o_.keyColumn, o_.column, o_.table, o_.condition, false);
  RunReport report_;
  ExportDir dir_;
  TextEncoding encoding_;

  std::atomic<size_t> next_{0};  // the next index into ranges_ a worker takes
  std::atomic<uint64_t> written_{0}, failed_{0}, bytes_{0};
  AppendFile manifest_;
  Committer *committer_ = nullptr;

  // The runs DIR records, this run's own line (its start taken first of
  // all); the failures of earlier runs that errors.tsv held.
  RunLog runs_;
  RunRecord run_ = [this] {
    RunRecord r;
    r.started = UtcNow();
    if (o_.condition) r.condition = std::string(o_.condition);
    return r;
  }();
  std::vector<FailedRow> earlier_;
  // What becomes of each of earlier_: it stays; this run lists its key, so
  // it leaves unless the run is stopped first (EarlierFailures); or it
  // leaves, as its row was exported or is met again.
  enum class Fate : uint8_t { Stays, Tried, Leaves };
  std::vector<Fate> fates_;

  std::mutex lock_;  // the failures
  std::vector<std::pair<uint32_t, std::string>> failures_;  // each row's message
};

#endif  // LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H
