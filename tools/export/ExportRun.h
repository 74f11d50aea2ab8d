// The export's run as one object, shared by its two files: Export.cpp sets
// the folder up, shares the rows out and reports; ExportRows.cpp is what
// each worker does with its rows.
#ifndef LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H
#define LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/Connection.h"
#include "Files.h"
#include "Options.h"
#include "Terminal.h"
#include "export/ChunkHash.h"
#include "export/Committer.h"
#include "database/Keys.h"
#include "export/Manifest.h"
#include "export/Names.h"
#include "Progress.h"
#include "database/RowReader.h"

// A key as it may be shown on one line.
inline std::string Shown(std::string_view key) { return "'" + EscapeField(key) + "'"; }

class ExportRun {
 public:
  ExportRun(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect), dir_(o.dir),
        keys_(o.nameColumn != nullptr),
        durability_(o.noSync ? Durability::None : Durability::Batch),
        progress_(!o.quiet && StandardErrorIsTerminal(), "rows") {
    naming_.suffix = o.suffix;
    naming_.byName = o.nameColumn != nullptr;
    naming_.fanOut = o.fanOut;
  }

  int Run();

  // One worker's share of the rows (ExportRows.cpp).
  void Work() noexcept;

 private:
  bool Prepare(std::string *error);
  bool KeepDone(bool haveManifest, std::vector<bool> *kept, std::string *error);
  bool ExportRow(RowReader &reader, ChunkHash &hash, size_t row);
  bool MakeSubfolder(const std::string &path, std::string *error);
  void RowFailed(size_t row, const std::string &message);
  void Stop(const std::string &message) noexcept;
  void StopOutOfMemory() noexcept;

  const Libraries &libraries_;
  const Options &o_;
  const ConnectString &connect_;
  const std::string dir_;
  KeyList keys_;
  Naming naming_;
  const Durability durability_;
  std::vector<uint32_t> todo_;  // the rows to export
  uint64_t skipped_ = 0;
  // After o_, which it is made from.
  const std::string rowStatement_ = RowReader::KeyStatement(o_.column, o_.table, o_.keyColumn);
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  std::atomic<size_t> next_{0};  // the next index into todo_ a worker takes
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> written_{0}, failed_{0}, bytes_{0};
  AppendFile manifest_;
  Committer *committer_ = nullptr;

  std::mutex lock_;  // the failures, the subfolders, the progress line and standard error
  std::vector<std::pair<std::string, std::string>> failures_;
  std::string stopMessage_;
  bool outOfMemory_ = false;  // what stopped the run had no memory for its message
  bool subfolderMade_[256] = {};
  Progress progress_;
};

#endif  // LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H
