// The export's run: the folder set up, the rows shared out to workers, each
// with a connection of its own, and the report at the end.
#include "export/Export.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "Connection.h"
#include "ExitStatus.h"
#include "Fetch.h"
#include "Files.h"
#include "Interrupt.h"
#include "Terminal.h"
#include "export/Keys.h"
#include "export/Manifest.h"
#include "export/Names.h"
#include "export/Progress.h"
#include "export/ValueHash.h"

namespace {

// A key as it may be shown on one line.
std::string Shown(const std::string &key) { return "'" + EscapeField(key) + "'"; }

class Export {
 public:
  Export(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect), dir_(o.dir),
        progress_(!o.quiet && StandardErrorIsTerminal()) {}

  int Run();

 private:
  bool Prepare(std::string *error);
  void Work() noexcept;
  bool ExportRow(SqlCursor cursor, const Key &key, Value &value, ValueHash &hash);
  void RowFailed(const Key &key, const std::string &message);
  void Stop(const std::string &message) noexcept;
  void StopOutOfMemory() noexcept;
  void ShowProgress() noexcept;

  const Libraries &libraries_;
  const Options &o_;
  const ConnectString &connect_;
  const std::string dir_;
  std::vector<Key> keys_;
  std::vector<size_t> todo_;  // indexes into keys_ of the rows to export
  uint64_t skipped_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  std::atomic<size_t> next_{0};  // the next index into todo_ a worker takes
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> exported_{0}, failed_{0}, bytes_{0};
  std::mutex finishedLock_;
  std::condition_variable finished_;
  unsigned working_ = 0;  // workers not yet done, under finishedLock_

  std::mutex lock_;  // the manifest, the failures, the progress line and standard error
  AppendFile manifest_;
  std::vector<std::pair<std::string, std::string>> failures_;
  std::string stopMessage_;
  bool outOfMemory_ = false;  // what stopped the run had no memory for its message
  Progress progress_;
};

int Export::Run() {
  std::string error;
  if (!Prepare(&error)) {
    std::fprintf(stderr, "lobfetch: %s\n", error.c_str());
    return ExitCannotRun;
  }
  CatchInterrupt();
  const unsigned jobs = static_cast<unsigned>(std::min<size_t>(o_.jobs, std::max<size_t>(todo_.size(), 1)));
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs; ++i) {
    try {
      std::lock_guard<std::mutex> guard(finishedLock_);
      workers.emplace_back([this] { Work(); });
      ++working_;
    } catch (const std::exception &) {  // no thread, or no memory for one
      if (workers.empty()) Stop("cannot start a worker thread");
      break;
    }
  }
  // A few updates a second until the last worker is done.
  {
    std::unique_lock<std::mutex> guard(finishedLock_);
    while (working_ > 0)
      if (!finished_.wait_for(guard, std::chrono::milliseconds(250),
                              [this] { return working_ == 0; })) {
        guard.unlock();
        ShowProgress();
        guard.lock();
      }
  }
  for (std::thread &w : workers) w.join();
  progress_.Erase();
  manifest_.Close();

  if (!WriteErrors(dir_, failures_, &error) && stopMessage_.empty()) stopMessage_ = error;
  if (outOfMemory_) stopMessage_ = "out of memory";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!stopMessage_.empty())
    std::fprintf(stderr, "lobfetch: %s; the rows done stay done, and --resume goes on once "
                 "the cause is gone\n", stopMessage_.c_str());
  std::fprintf(stderr,
               "lobfetch: %llu exported, %llu skipped, %llu failed, %llu bytes, %.1f s%s\n",
               static_cast<unsigned long long>(exported_.load()),
               static_cast<unsigned long long>(skipped_),
               static_cast<unsigned long long>(failed_.load()),
               static_cast<unsigned long long>(bytes_.load()), seconds,
               Interrupted() ? ", interrupted" : "");
  if (Interrupted()) return ExitInterrupted;
  if (!stopMessage_.empty()) return ExitCannotRun;
  return failed_ ? ExitFailed : ExitDone;
}

// Checks DIR, reads every key, refuses duplicates, and sets the folder up:
// no temporary file of an earlier run, a manifest that lists only files
// that are there at their size.
bool Export::Prepare(std::string *error) {
  PathKind kind;
  if (!LookAt(dir_, &kind, error)) return false;
  if (kind == PathKind::Other) {
    *error = "'" + dir_ + "' is not a folder";
    return false;
  }
  const bool haveManifest = kind == PathKind::Folder && PathExists(PathIn(dir_, ManifestName));
  if (haveManifest && !o_.resume) {
    *error = "'" + dir_ + "' already holds an export (" + ManifestName +
             "): give --resume to go on with it, or another DIR";
    return false;
  }

  {
    Connection keys(libraries_.client);
    if (!keys.Open(connect_, error) ||
        !ReadKeys(libraries_.client, keys.cursor(), o_.keyColumn, o_.table, o_.condition,
                  &keys_, error))
      return false;
  }
  if (const Key *duplicate = DuplicateKey(keys_)) {
    *error = "duplicate key " + Shown(duplicate->text) + ": " + o_.keyColumn + " = " +
             duplicate->literal + " would fetch more than one row; every key must be unique";
    return false;
  }

  if (!MakeFolder(dir_, error)) return false;
  RemoveTemporaryFiles(dir_);
  // The manifest anew: what it lists that is still there at its size.
  std::map<std::string, ManifestEntry> done;
  if ((haveManifest && !KeptEntries(dir_, &done, error)) ||
      !StartManifest(dir_, done, &manifest_, error))
    return false;

  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].problem.empty() && done.count(keys_[i].text))
      ++skipped_;
    else
      todo_.push_back(i);
  }
  return true;
}

// One worker: its own connection and cursor, one buffer grown to the
// largest value met, rows taken from the shared queue until none is left,
// the run is stopped, or Ctrl-C. Nothing it meets, no memory either, leaves
// it but as a failed row or a stopped run.
void Export::Work() noexcept {
  try {
    Connection connection(libraries_.client);
    std::string error;
    if (!connection.Open(connect_, &error)) {
      Stop(error);
    } else {
      Value value;
      ValueHash hash;
      while (!stopped_ && !Interrupted()) {
        const size_t i = next_++;
        if (i >= todo_.size()) break;
        if (!ExportRow(connection.cursor(), keys_[todo_[i]], value, hash)) break;
      }
    }
  } catch (const std::bad_alloc &) {
    StopOutOfMemory();
  }
  std::lock_guard<std::mutex> guard(finishedLock_);
  --working_;
  finished_.notify_one();
}

// False when the run must stop.
bool Export::ExportRow(SqlCursor cursor, const Key &key, Value &value, ValueHash &hash) {
  if (!key.problem.empty()) {
    RowFailed(key, key.problem);
    return true;
  }
  const std::string condition = std::string(o_.keyColumn) + " = " + key.literal;
  std::string error;
  switch (FetchValue(libraries_, cursor, o_.table, o_.column, condition.c_str(), nullptr,
                     &value, &error)) {
    case Fetched::Done:
      break;
    case Fetched::Failed:
    case Fetched::NoMemory:
      RowFailed(key, error);
      return true;
    case Fetched::LibraryOutOfMemory:
      RowFailed(key, "the library ran out of memory");
      return true;
  }

  const std::string name = FileNameFor(key.text, o_.suffix);
  NewFile file;
  if (!file.Create(PathIn(dir_, name), NewFileOptions(), &error)) {
    Stop(error);
    return false;
  }
  hash.Start(value.bytes.get(), value.length);
  const bool written = file.Write(value.bytes.get(), value.length, &error);
  const ManifestEntry entry{name, value.length, hash.Digest()};
  if (!written || entry.sha256.empty()) {
    Stop(written ? "SHA-256 failed" : error);
    return false;
  }
  if (Interrupted()) return false;  // the file goes with its NewFile
  if (!file.Commit(&error)) {
    Stop(error);
    return false;
  }
  // Listed as soon as it has its name, so that after a kill the manifest
  // names exactly the complete files.
  const std::string line = ManifestLine(key.text, entry);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (manifest_.Append(line.data(), line.size(), &error)) {
      ++exported_;
      bytes_ += value.length;
      return true;
    }
  }
  Stop(error);
  return false;
}

void Export::RowFailed(const Key &key, const std::string &message) {
  std::lock_guard<std::mutex> guard(lock_);
  ++failed_;
  failures_.emplace_back(key.text, message);
  progress_.Erase();
  std::fprintf(stderr, "lobfetch: row %s: %s\n", Shown(key.text).c_str(), message.c_str());
}

// A write or connect failure, or no memory: no further row is taken.
void Export::Stop(const std::string &message) noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_.exchange(true)) return;
  try {
    stopMessage_ = message;
  } catch (const std::bad_alloc &) {
    outOfMemory_ = true;
  }
}

// Needs no memory of its own.
void Export::StopOutOfMemory() noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  if (!stopped_.exchange(true)) outOfMemory_ = true;
}

void Export::ShowProgress() noexcept {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::lock_guard<std::mutex> guard(lock_);
  progress_.Show(exported_ + failed_, todo_.size(), bytes_, seconds);
}

}  // namespace

int RunExport(const Libraries &libraries, const Options &options) {
  std::string error;
  ConnectString connect;
  if (!connect.Build(options.database, options.user, &error)) {
    std::fprintf(stderr, "lobfetch: %s\n", error.c_str());
    return ExitCannotRun;
  }
  Export run(libraries, options, connect);
  return run.Run();
}
