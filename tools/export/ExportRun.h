// The export's run as one object, shared by its two files: Export.cpp sets
// the folder up, shares the rows out and reports; ExportRows.cpp is what
// each worker does with its rows.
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
#include "database/RowReader.h"
#include "database/Statements.h"
#include "export/ChunkHash.h"
#include "export/Committer.h"
#include "export/ExportFolder.h"
#include "export/Manifest.h"
#include "export/Names.h"

class ExportRun {
 public:
  ExportRun(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect), dir_(o.dir),
        keys_(o.nameColumn != nullptr),
        durability_(o.noSync ? Durability::None : Durability::Batch), report_(o.quiet, "rows") {
    naming_.suffix = o.suffix;
    naming_.byName = o.nameColumn != nullptr;
    naming_.fanOut = o.fanOut;
    naming_.encoding = &encoding_;
  }

  int Run();

  // One worker's share of the rows (ExportRows.cpp).
  void Work() noexcept;

 private:
  // What DIR holds: an export, or nothing of anyone's.
  struct Holding {
    bool exists = false, lockTaken = false, manifest = false, source = false;
  };
  bool Prepare(std::string *error);
  bool LookAtDir(Holding *holding, std::string *error);
  bool Inspect(Holding *holding, std::string *error);
  bool ReadRows(std::string *error);
  bool TakeDir(Holding *holding, std::string *error);
  bool TakeSource(const Holding &holding, std::string *error);
  bool KeepDone(bool haveManifest, std::vector<bool> *kept, std::string *error);
  int End();
  bool ExportRow(RowReader &reader, ChunkHash &hash, size_t row);
  void RowFailed(size_t row, const std::string &message);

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
  const std::string rowStatement_ = RowStatement(o_.column, o_.table, o_.keyColumn);
  RunReport report_;
  ExportFolder folder_;
  TextEncoding encoding_;

  std::atomic<size_t> next_{0};  // the next index into todo_ a worker takes
  std::atomic<uint64_t> written_{0}, failed_{0}, bytes_{0};
  AppendFile manifest_;
  Committer *committer_ = nullptr;

  std::mutex lock_;  // the failures
  std::vector<FailedRow> failures_;
};

#endif  // LOBFETCH_TOOL_EXPORT_EXPORT_RUN_H
