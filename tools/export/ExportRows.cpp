// What each worker of an export does: its own connection and the row
// statement compiled once, then each row's value streamed to its file and
// hashed as it comes, the file named and handed to the committer.
#include <cstdio>
#include <new>

#include "Interrupt.h"
#include "export/ChunkHash.h"
#include "export/ExportRun.h"

// One worker: its own connection and cursor, the row statement compiled
// once, rows taken from the shared queue until none is left, the run is
// stopped, or a signal came. Nothing it meets, no memory either, leaves it
// but as a failed row or a stopped run.
void ExportRun::Work() noexcept {
  try {
    Connection connection(libraries_.client);
    std::string error;
    if (!connection.Open(connect_, &error)) {
      report_.Stop(error);
    } else {
      RowReader reader(libraries_.client, connection.cursor());
      ChunkHash hash;
      if (!reader.Compile(rowStatement_, o_.column, &error)) report_.Stop(error);
      while (!report_.ShouldStop()) {
        const size_t i = next_++;
        if (i >= todo_.size() || !ExportRow(reader, hash, todo_[i])) break;
      }
    }
  } catch (const std::bad_alloc &) {
    report_.StopOutOfMemory();
  }
}

// False when the run must stop.
bool ExportRun::ExportRow(RowReader &reader, ChunkHash &hash, size_t row) {
  const KeyProblem problem = keys_.Problem(row);
  if (problem != KeyProblem::None) {
    RowFailed(row, ProblemText(problem));
    return true;
  }
  const std::string path = FilePathFor(keys_, row, naming_);
  std::string error, name;
  bool missing;
  const Folder *folder = folder_.Locate(path, true, &name, &missing, &error);
  if (!folder) {
    report_.Stop(error);
    return false;
  }
  // The file is made at the value's first bytes, so that a row that fails
  // before them makes none.
  NewFileOptions options;
  options.durability = durability_;
  NewFile file;
  bool created = false;
  std::string writeError;
  auto create = [&] {
    return created || (created = file.Create(*folder, name, options, &writeError));
  };
  // Hashed beside the write; the reader's turns keep the chunk as it is.
  auto sink = [&](const char *data, size_t size) {
    if (report_.ShouldStop() || !create()) return false;
    hash.Add(data, size);
    return file.Write(data, size, &writeError);
  };
  const std::string_view key = keys_.Key(row);
  uint32_t length = 0;
  switch (reader.Read(&key, keys_.keyType, sink, &length, &error)) {
    case RowReader::Outcome::Read:
      break;
    case RowReader::Outcome::NoRow:
    case RowReader::Outcome::Failed:
      hash.Digest();  // a fresh start for the next row
      RowFailed(row, error);
      return true;
    case RowReader::Outcome::Stopped:
      hash.Digest();
      if (!writeError.empty()) report_.Stop(writeError);
      return false;
  }
  const std::string digest = hash.Digest();
  if (!create() || digest.empty() || Interrupted() || !file.Publish(&writeError)) {
    if (!Interrupted()) report_.Stop(writeError.empty() ? "SHA-256 failed" : writeError);
    return false;
  }
  written_ += 1;
  bytes_ += length;
  if (!committer_->Add(ManifestLine(key, {path, length, digest}), length)) {
    report_.Stop("");  // the committer has the message
    return false;
  }
  return true;
}

void ExportRun::RowFailed(size_t row, const std::string &message) {
  const std::string key(keys_.Key(row));
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++failed_;
    failures_.push_back({keys_.Problem(row) == KeyProblem::Null ? std::nullopt
                                                                 : std::optional<std::string>(key),
                         message});
  }
  report_.Say("row " + Shown(key) + ": " + message);
}
