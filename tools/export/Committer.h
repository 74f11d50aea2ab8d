// The manifest's lines of the files an export has named, appended only once
// the files and their names are on the disk. As in a database's group
// commit, the files done within about a second (SyncBatchSeconds), or that
// hold SyncBatchBytes, are synced together (Folder::SyncBatch: natively one
// syncfs for them all and their folders), then their lines are appended and the
// manifest synced, while the workers go on with the next rows. Each batch
// first checks that DIR still names the manifest and the lock this run
// holds (ExportDir::Unchanged). Without syncing, a line is appended as soon
// as its file has its name.
#ifndef LOBFETCH_TOOL_EXPORT_COMMITTER_H
#define LOBFETCH_TOOL_EXPORT_COMMITTER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "export/ExportDir.h"

class Committer {
 public:
  Committer(const ExportDir &dir, AppendFile *manifest, bool sync);
  Committer(const Committer &) = delete;
  Committer &operator=(const Committer &) = delete;
  ~Committer();

  // A file that has its name: its manifest line and its size. False once
  // listing has failed, when the run must stop.
  bool Add(const std::string &line, uint64_t bytes);
  // Lists every file added so far. False with the first failure's message.
  bool Finish(std::string *error);

  // The files listed, and their bytes.
  uint64_t listed() const;
  uint64_t listedBytes() const;

 private:
  void Serve();
  // Syncs the batch's files, checks DIR, appends their lines and syncs the
  // manifest;
  // called without lock_, by one thread at a time.
  bool ListBatch(const std::string &lines, std::string *error);

  const ExportDir &dir_;
  AppendFile *manifest_;
  const bool sync_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::string pending_;  // the lines not yet listed
  uint64_t pendingFiles_ = 0, pendingBytes_ = 0;
  std::chrono::steady_clock::time_point firstPending_;
  uint64_t listed_ = 0, listedBytes_ = 0;
  bool finishing_ = false, committing_ = false;
  std::string error_;  // the first failure, "" while there is none
  std::thread thread_;
};

#endif  // LOBFETCH_TOOL_EXPORT_COMMITTER_H
