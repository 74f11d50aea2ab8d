#include "export/Committer.h"

#include <system_error>

#include "Limits.h"

Committer::Committer(const ExportDir &dir, AppendFile *manifest, bool sync)
    : dir_(dir), manifest_(manifest), sync_(sync) {
  if (!sync_) return;
  try {
    thread_ = std::thread([this] { Serve(); });
  } catch (const std::system_error &) {
    // No thread to be had: Finish lists everything at the end.
  }
}

Committer::~Committer() {
  std::string error;
  Finish(&error);
}

bool Committer::Add(const std::string &line, uint64_t bytes) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!error_.empty()) return false;
  if (!sync_) {
    // Listed at once: after a kill the manifest names exactly the files
    // that are whole.
    if (!manifest_->Append(line.data(), line.size(), &error_)) return false;
    ++listed_;
    listedBytes_ += bytes;
    return true;
  }
  if (pending_.empty()) firstPending_ = std::chrono::steady_clock::now();
  pending_ += line;
  ++pendingFiles_;
  pendingBytes_ += bytes;
  if (pendingFiles_ == 1 || pendingBytes_ >= SyncBatchBytes) wake_.notify_all();
  return true;
}

void Committer::Serve() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return finishing_ || !pending_.empty(); });
    if (finishing_) return;  // Finish lists the rest itself
    // The batch closes a second after its first file, or once it is large.
    const auto due = firstPending_ +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(SyncBatchSeconds));
    wake_.wait_until(guard, due, [this] { return finishing_ || pendingBytes_ >= SyncBatchBytes; });
    if (finishing_) return;
    std::string lines;
    lines.swap(pending_);
    const uint64_t files = pendingFiles_, bytes = pendingBytes_;
    pendingFiles_ = pendingBytes_ = 0;
    committing_ = true;
    guard.unlock();
    std::string error;
    const bool ok = ListBatch(lines, &error);
    guard.lock();
    committing_ = false;
    if (ok) {
      listed_ += files;
      listedBytes_ += bytes;
    } else if (error_.empty()) {
      error_ = error;
    }
    wake_.notify_all();
    if (!ok) return;
  }
}

bool Committer::ListBatch(const std::string &lines, std::string *error) {
  return dir_.folder().SyncBatch(error) && dir_.Unchanged(*manifest_, error) &&
         manifest_->Append(lines.data(), lines.size(), error) && manifest_->Sync(error);
}

bool Committer::Finish(std::string *error) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    finishing_ = true;
    wake_.notify_all();
    // A batch under way is listed first, so that the lines keep their order.
    wake_.wait(guard, [this] { return !committing_; });
  }
  if (thread_.joinable()) thread_.join();
  std::unique_lock<std::mutex> guard(lock_);
  if (error_.empty() && !pending_.empty()) {
    std::string lines;
    lines.swap(pending_);
    if (ListBatch(lines, &error_)) {
      listed_ += pendingFiles_;
      listedBytes_ += pendingBytes_;
      pendingFiles_ = pendingBytes_ = 0;
    }
  }
  *error = error_;
  return error_.empty();
}

uint64_t Committer::listed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return listed_;
}

uint64_t Committer::listedBytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return listedBytes_;
}
