// What each worker of an export does: its own connection and the range
// statement compiled once, then for each range of listed keys one execute
// and the fetches to its end. Each fetched row's key is matched, byte for
// byte, to the range's listed keys: only then is its value read, streamed to
// its file and hashed as it comes, so that a file only ever holds the value
// of the row whose key names it. The range's files are handed to the
// committer once its stream has ended, when no second row can come for a
// key any more.
#include <algorithm>
#include <cstdio>
#include <new>

#include "Interrupt.h"
#include "database/RowReader.h"
#include "export/ChunkHash.h"
#include "export/Committer.h"
#include "export/ExportRun.h"
#include "export/Manifest.h"

// A range's listed rows in the order of their keys' bytes, and what the
// stream has made of each.
struct ExportRun::Matches {
  enum State : uint8_t { Waiting, Kept, Exported, Failed, Twice };
  std::vector<uint32_t> rows;
  std::vector<uint8_t> states;
  std::vector<std::string> lines;  // an exported row's manifest line
  std::vector<uint32_t> lengths;

  static constexpr size_t None = SIZE_MAX;
  // The position of the row whose key has exactly these bytes, or None.
  size_t Find(const KeyList &keys, std::string_view key) const {
    const auto at = std::lower_bound(rows.begin(), rows.end(), key,
                                     [&](uint32_t row, std::string_view k) {
                                       return keys.Key(row) < k;
                                     });
    return at != rows.end() && keys.Key(*at) == key ? static_cast<size_t>(at - rows.begin())
                                                    : None;
  }
};

// One worker: its own connection and cursor, the range statement compiled
// once, ranges taken from the shared queue until none is left, the run is
// stopped, or a signal came. Nothing it meets, no memory either, leaves it
// but as a failed row or a stopped run.
void ExportRun::Work() noexcept {
  try {
    Connection connection(libraries_.client);
    std::string error;
    if (!connection.Open(connect_, &error)) {
      report_.Stop(error);
    } else {
      RangeReader reader(libraries_.client, connection.cursor(), encoding_);
      ChunkHash hash;
      if (!reader.Compile(rangeStatement_, plainRangeStatement_, o_.column, &error))
        report_.Stop(error);
      while (!report_.ShouldStop()) {
        const size_t i = next_++;
        if (i >= ranges_.size() || !ExportRange(reader, hash, ranges_[i])) break;
      }
    }
  } catch (const std::bad_alloc &) {
    report_.StopOutOfMemory();
  }
}

// The range's rows, streamed; a listed row that the stream did not give is
// asked for alone. False when the run must stop.
bool ExportRun::ExportRange(RangeReader &reader, ChunkHash &hash, const KeyRange &range) {
  Matches m;
  m.rows.assign(order_.begin() + range.begin, order_.begin() + range.end);
  std::sort(m.rows.begin(), m.rows.end(),
            [&](uint32_t a, uint32_t b) { return keys_.Key(a) < keys_.Key(b); });
  for (uint32_t row : m.rows) m.states.push_back(kept_[row] ? Matches::Kept : Matches::Waiting);
  m.lines.resize(m.rows.size());
  m.lengths.resize(m.rows.size());

  // A stop leaves the range's files unlisted: they are taken away again, so
  // that DIR holds no file its manifest does not list.
  auto abandon = [&](size_t from) {
    for (size_t i = from; i < m.rows.size(); ++i)
      if (m.states[i] == Matches::Exported) Unexport(&m, i);
    return false;
  };
  std::string error;
  if (Stream(reader, hash, keys_.Key(order_[range.begin]), keys_.Key(order_[range.end - 1]), &m,
             Matches::None, &error) == Streamed::Stop)
    return abandon(0);
  for (size_t i = 0; i < m.rows.size(); ++i)
    if (m.states[i] == Matches::Waiting && !Retry(reader, hash, &m, i)) return abandon(0);

  for (size_t i = 0; i < m.rows.size(); ++i) {
    if (m.states[i] == Matches::Twice) {
      RowFailed(m.rows[i], "the key " + encoding_.Shown(keys_.Key(m.rows[i])) +
                               " selects more than one row");
    } else if (m.states[i] == Matches::Exported && !committer_->Add(m.lines[i], m.lengths[i])) {
      report_.Stop("");  // the committer has the message
      return abandon(i);
    }
  }
  return true;
}

// Takes away the file of row `i` of *m, exported but not listed.
void ExportRun::Unexport(Matches *m, size_t i) {
  std::string name, unused;
  bool missing;
  if (const Folder *folder =
          dir_.Locate(FilePathFor(keys_, m->rows[i], naming_), Make::No, &name, &missing, &unused))
    folder->Remove(name);
  written_ -= 1;
  bytes_ -= m->lengths[i];
}

// Executes the range from `first` to `last` and fetches to its end, reading
// the value of each row whose key matches a waiting row of *m (only the one
// at `only`, unless None). A second row for a key fails that key: its file
// is taken away again. Broken when a fetch failed (*error), or when the
// stream gives far more rows than it lists: a comparison that orders keys
// otherwise than the listing, whose rows are better asked for one by one.
ExportRun::Streamed ExportRun::Stream(RangeReader &reader, ChunkHash &hash,
                                      std::string_view first, std::string_view last,
                                      Matches *m, size_t only, std::string *error) {
  if (!reader.Start(first, last, error)) return Streamed::Broken;
  const size_t most = 4 * m->rows.size() + 1024;
  size_t unlisted = 0;
  while (!report_.ShouldStop()) {
    switch (reader.Next(error)) {
      case RangeReader::Fetched::End: return Streamed::Ended;
      case RangeReader::Fetched::Failed: return Streamed::Broken;
      case RangeReader::Fetched::Row: break;
    }
    const size_t i = reader.keyWhole() ? m->Find(keys_, reader.key()) : Matches::None;
    if (i == Matches::None || (only != Matches::None && i != only)) {
      if (++unlisted > most) {
        error->clear();
        return Streamed::Broken;
      }
      continue;
    }
    const uint32_t row = m->rows[i];
    if (m->states[i] == Matches::Waiting) {
      switch (ExportValue(reader, hash, row, &m->lines[i], &m->lengths[i])) {
        case Exported::Done: m->states[i] = Matches::Exported; break;
        case Exported::Failed: m->states[i] = Matches::Failed; break;
        case Exported::Stop: return Streamed::Stop;
      }
    } else if (m->states[i] == Matches::Exported) {
      Unexport(m, i);
      m->states[i] = Matches::Twice;
    }
  }
  return Streamed::Stop;
}

// Row `i` of *m alone, by its key within CONDITION, its value taken only
// from a row whose key has the listed key's bytes. False when the run must
// stop.
bool ExportRun::Retry(RangeReader &reader, ChunkHash &hash, Matches *m, size_t i) {
  const std::string_view key = keys_.Key(m->rows[i]);
  std::string error;
  const Streamed streamed = Stream(reader, hash, key, key, m, i, &error);
  if (streamed == Streamed::Stop) return false;
  if (m->states[i] == Matches::Waiting)
    RowFailed(m->rows[i], streamed == Streamed::Broken && !error.empty()
                              ? error
                              : NoRowText(key, keys_.keyType, encoding_));
  return true;
}

// The current row's value into the file of `row`, and its manifest line into
// *line. Failed when the row failed (it is reported), Stop when the run must
// stop.
ExportRun::Exported ExportRun::ExportValue(RangeReader &reader, ChunkHash &hash, size_t row,
                                           std::string *line, uint32_t *length) {
  const std::string path = FilePathFor(keys_, row, naming_);
  std::string error, name;
  bool missing;
  const Folder *folder = dir_.Locate(path, Make::IfMissing, &name, &missing, &error);
  if (!folder) {
    report_.Stop(error);
    return Exported::Stop;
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
  switch (reader.ReadValue(sink, length, &error)) {
    case ReadOutcome::Read:
      break;
    case ReadOutcome::NoRow:
    case ReadOutcome::Failed:
      hash.Digest();  // a fresh start for the next row
      RowFailed(row, error);
      return Exported::Failed;
    case ReadOutcome::Stopped:
      hash.Digest();
      if (!writeError.empty()) report_.Stop(writeError);
      return Exported::Stop;
  }
  const std::string digest = hash.Digest();
  if (!create() || digest.empty() || Interrupted() || !file.Publish(&writeError)) {
    if (!Interrupted()) report_.Stop(writeError.empty() ? "SHA-256 failed" : writeError);
    return Exported::Stop;
  }
  written_ += 1;
  bytes_ += *length;
  *line = ManifestLine(keys_.Key(row),
                       {path, *length, digest, *length == 0 && reader.valueNull(),
                        keys_.HasName(row) ? std::string(keys_.Name(row)) : std::string()},
                       encoding_);
  return Exported::Done;
}

void ExportRun::RowFailed(size_t row, const std::string &message) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++failed_;
    failures_.emplace_back(static_cast<uint32_t>(row), message);
  }
  report_.Say("row " + encoding_.Shown(keys_.Key(row)) + ": " + message);
}
