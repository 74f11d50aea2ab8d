#include "Export.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define isatty _isatty
#define fileno _fileno
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "ExportDir.h"
#include "FileNames.h"
#include "Interrupt.h"
#include "Manifest.h"
#include "Sha256.h"

namespace {

constexpr int ExitDone = 0;
constexpr int ExitRowsFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;

constexpr uint8_t KeyBufferSize = 255;  // a key of at most 254 bytes and its zero byte

struct Key {
  std::string text;
  std::string literal;  // what follows "KEY = " in the row's condition
  std::string problem;  // why the row cannot be fetched, or ""
};

// A numeric key as the database wrote it: digits with an optional sign,
// point and exponent. Anything else is not put into a statement.
bool IsNumber(const std::string &s) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// A text key as a quoted literal, every ' doubled, so that no key can change
// what the statement does.
std::string Quoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Every key of "select KEY from TABLE [where CONDITION]", in the order the
// database gives them, each with its literal or the reason it has none.
bool ReadKeys(const Client &client, SqlCursor cursor, const Options &o,
              std::vector<Key> *keys, std::string *error) {
  std::string statement = std::string("select ") + o.key + " from " + o.table;
  if (o.condition) statement += std::string(" where ") + o.condition;
  uint8_t type = 0, length = 0, status = 0;
  char buffer[KeyBufferSize] = {};
  SqlReturn rc;
  const char *step = "compile";
  if ((rc = client.compile(cursor, statement.c_str(), 0)) == 0 &&
      (step = "describe", rc = client.describe(cursor, 1, &type, nullptr, nullptr, nullptr,
                                               nullptr, nullptr)) == 0 &&
      (step = "bind", rc = client.bind(cursor, 1, SQLPSTR, buffer, KeyBufferSize, 0, &length,
                                       &status)) == 0 &&
      (step = "execute", rc = client.execute(cursor)) == 0) {
    step = "fetch";
    while ((rc = client.fetch(cursor)) == 0) {
      Key key;
      key.text.assign(buffer, strnlen(buffer, std::min<size_t>(length, KeyBufferSize - 1)));
      if (status == SqlStatusNull)
        key.problem = "the key is NULL";
      else if (status == SqlStatusCut)
        key.problem = "the key is longer than 254 bytes";
      else if (type == SqlTypeLong)
        key.problem = std::string("the key column ") + o.key + " is a long column";
      else if (type == SqlTypeNumeric && !IsNumber(key.text))
        key.problem = "the numeric key is not a number";
      else
        key.literal = type == SqlTypeNumeric ? key.text : Quoted(key.text);
      keys->push_back(std::move(key));
    }
    if (rc == SqlEndOfRows) return true;
  }
  *error = "cannot read the keys (" + statement + ", " + step + "): " + SqlError(client, rc);
  return false;
}

// The SHA-256 of a worker's values. A large value is hashed on a thread of
// its own while the worker writes the same bytes to the file, so that it
// costs the longer of the two rather than their sum. Rows follow each other
// within microseconds, quicker than a sleeping thread wakes, so each side
// first waits for the other by spinning a short while; a small value is
// hashed inline, where handing it over would cost more than it saves.
class ValueHash {
 public:
  ValueHash() = default;
  ValueHash(const ValueHash &) = delete;
  ValueHash &operator=(const ValueHash &) = delete;
  ~ValueHash() {
    if (!thread_.joinable()) return;
    quit_ = true;
    Notify();
    thread_.join();
  }

  // Starts on `size` bytes at `data`, which stay as they are until Digest.
  void Start(const char *data, size_t size) {
    if (size < BackgroundBytes) {
      ok_ = hash_.Update(data, size);
      return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    data_ = data;
    size_ = size;
    phase_.store(Posted);
    Notify();
  }

  // The digest in hex once the bytes are hashed, or "" when that failed.
  std::string Digest() {
    if (thread_.joinable()) {
      Await([this] { return phase_.load() != Posted; });
      phase_.store(Idle);
    }
    const std::string hex = hash_.Hex();
    const bool ok = ok_;
    ok_ = true;
    return ok ? hex : std::string();
  }

 private:
  static constexpr size_t BackgroundBytes = 64 * 1024;
  enum Phase { Idle, Posted, Done };

  void Serve() {
    for (;;) {
      Await([this] { return phase_.load() == Posted || quit_.load(); });
      if (quit_) return;
      ok_ = hash_.Update(data_, size_);
      phase_.store(Done);
      Notify();
    }
  }

  // Spins for up to about 100 microseconds, then sleeps, until `ready`.
  template <typename Ready>
  void Await(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (unsigned spins = 0; !ready(); ++spins) {
#if defined(__i386__) || defined(__x86_64__)
      __builtin_ia32_pause();
#endif
      if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, ready);
        return;
      }
    }
  }

  // Wakes a side that sleeps in Await; taking the lock first means none is
  // between its last look and its sleep.
  void Notify() {
    { std::lock_guard<std::mutex> guard(lock_); }
    wake_.notify_all();
  }

  Sha256 hash_;
  bool ok_ = true;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  const char *data_ = nullptr;
  size_t size_ = 0;
  std::atomic<int> phase_{Idle};
  std::atomic<bool> quit_{false};
};

// A key as it may be shown on one line.
std::string Shown(const std::string &key) { return "'" + EscapeField(key) + "'"; }

class Export {
 public:
  Export(const Libraries &libraries, const Options &o, const ConnectString &connect)
      : libraries_(libraries), o_(o), connect_(connect), dir_(o.dir) {}

  int Run();

 private:
  bool Prepare(std::string *error);
  void Work();
  bool ExportRow(SqlCursor cursor, const Key &key, std::vector<char> &buffer,
                 ValueHash &hash, NewFile &file);
  void RowFailed(const Key &key, const std::string &message);
  void Stop(const std::string &message);
  void ShowProgress(bool last);
  bool WriteErrors();

  const Libraries &libraries_;
  const Options &o_;
  const ConnectString &connect_;
  ExportDir dir_;
  std::vector<Key> keys_;
  std::vector<size_t> todo_;  // indexes into keys_ of the rows to export
  uint64_t skipped_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  std::atomic<size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<unsigned> working_{0};  // workers not yet done
  std::mutex finishedLock_;
  std::condition_variable finished_;
  std::atomic<uint64_t> exported_{0}, failed_{0}, bytes_{0};
  // Endings of temporary names, distinct from those of other runs.
  std::atomic<uint64_t> unique_{(static_cast<uint64_t>(getpid()) << 32) ^
                                static_cast<uint64_t>(start_.time_since_epoch().count())};

  std::mutex lock_;  // the manifest, the failures and standard error
  std::FILE *manifest_ = nullptr;
  std::vector<std::pair<std::string, std::string>> failures_;
  std::string stopMessage_;
  bool progressShown_ = false;
};

int Export::Run() {
  std::string error;
  if (!Prepare(&error)) {
    std::fprintf(stderr, "lobfetch: %s\n", error.c_str());
    return ExitUsage;
  }
  CatchInterrupt();
  const bool progress = !o_.quiet && isatty(fileno(stderr));
  const unsigned jobs = std::min<size_t>(o_.jobs, std::max<size_t>(todo_.size(), 1));
  working_ = jobs;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this] { Work(); });
  // A few updates a second until the last worker is done.
  {
    std::unique_lock<std::mutex> guard(finishedLock_);
    while (working_ > 0)
      if (!finished_.wait_for(guard, std::chrono::milliseconds(250),
                              [this] { return working_ == 0; }) &&
          progress) {
        guard.unlock();
        ShowProgress(false);
        guard.lock();
      }
  }
  for (std::thread &w : workers) w.join();
  if (progress) ShowProgress(true);

  std::fclose(manifest_);
  if (!WriteErrors() && stopMessage_.empty()) stopMessage_ = "cannot write errors.tsv";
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
  if (!stopMessage_.empty()) return ExitUsage;
  return failed_ ? ExitRowsFailed : ExitDone;
}

// Checks DIR, reads every key, refuses duplicates, and sets the folder up:
// no temporary file of an earlier run, a manifest that lists only files
// that are there at their size.
bool Export::Prepare(std::string *error) {
  if (!dir_.Usable(error)) return false;
  const bool haveManifest = dir_.Exists(ManifestName);
  if (haveManifest && !o_.resume) {
    *error = std::string("'") + o_.dir + "' already holds an export (" + ManifestName +
             "): give --resume to go on with it, or another DIR";
    return false;
  }

  {
    Connection keys(libraries_.client);
    if (!keys.Open(connect_, error)) return false;
    if (!ReadKeys(libraries_.client, keys.cursor(), o_, &keys_, error)) return false;
  }
  std::unordered_set<std::string> seen;
  for (const Key &key : keys_)
    if (key.problem.empty() && !seen.insert(key.text).second) {
      *error = "duplicate key " + Shown(key.text) + ": " + o_.key + " = " + key.literal +
               " would fetch more than one row; every key must be unique";
      return false;
    }

  if (!dir_.Make(error)) return false;
  for (const std::string &name : dir_.Names())
    if (IsTemporaryName(name)) dir_.Remove(name);

  // The manifest anew: what it lists that is still there at its size.
  std::map<std::string, ManifestEntry> done;
  if (haveManifest) {
    std::string text;
    if (!ReadWholeFile(dir_.PathOf(ManifestName), &text)) {
      *error = "cannot read " + dir_.PathOf(ManifestName);
      return false;
    }
    for (auto &entry : ParseManifest(text)) {
      uint64_t size;
      if (dir_.SizeOf(entry.second.file, &size) && size == entry.second.bytes)
        done.insert(entry);
    }
  }
  std::string manifest = ManifestHeader;
  for (const auto &entry : done) manifest += ManifestLine(entry.first, entry.second);
  NewFile file;
  if (!file.Create(dir_, TemporaryName(ManifestName, unique_++), error) ||
      !file.Write(manifest.data(), manifest.size(), error) || !file.Commit(ManifestName, error))
    return false;
  manifest_ = OpenForAppend(dir_.PathOf(ManifestName));
  if (!manifest_) {
    *error = "cannot write " + dir_.PathOf(ManifestName);
    return false;
  }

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
// the run is stopped, or Ctrl-C.
void Export::Work() {
  Connection connection(libraries_.client);
  std::string error;
  if (!connection.Open(connect_, &error)) {
    Stop(error);
  } else {
    std::vector<char> buffer;
    ValueHash hash;
    NewFile file;
    while (!stopped_ && !Interrupted()) {
      const size_t i = next_++;
      if (i >= todo_.size()) break;
      if (!ExportRow(connection.cursor(), keys_[todo_[i]], buffer, hash, file)) break;
    }
  }
  std::lock_guard<std::mutex> guard(finishedLock_);
  --working_;
  finished_.notify_one();
}

// False when the run must stop.
bool Export::ExportRow(SqlCursor cursor, const Key &key, std::vector<char> &buffer,
                       ValueHash &hash, NewFile &file) {
  if (!key.problem.empty()) {
    RowFailed(key, key.problem);
    return true;
  }
  const std::string condition = std::string(o_.key) + " = " + key.literal;
  const uint32_t length =
      ReportedLength(libraries_.client, cursor, o_.column, o_.table, condition.c_str());
  if (buffer.size() < size_t{length} + 1) buffer.resize(size_t{length} + 1);
  int32_t code = 0;
  char text[LOBFETCH_ERROR_TEXT_SIZE] = {};
  // The library's last zero byte lands at buffer[length] only when every
  // reported byte came. A shorter value would leave an earlier row's bytes
  // after its own: then it is fetched again into zeros.
  buffer[length] = 1;
  bool fetched = libraries_.fetchColumn(cursor, o_.table, o_.column, condition.c_str(),
                                        buffer.data(), length, &code, text);
  if (fetched && buffer[length] != 0) {
    std::memset(buffer.data(), 0, size_t{length} + 1);
    fetched = libraries_.fetchColumn(cursor, o_.table, o_.column, condition.c_str(),
                                     buffer.data(), length, &code, text);
  }
  if (!fetched) {
    RowFailed(key, code ? text : "the library ran out of memory");
    return true;
  }

  const std::string name = FileNameFor(key.text, o_.suffix);
  std::string error;
  if (!file.Create(dir_, TemporaryName(name, unique_++), &error)) {
    Stop(error);
    return false;
  }
  hash.Start(buffer.data(), length);
  const bool written = file.Write(buffer.data(), length, &error);
  const ManifestEntry entry{name, length, hash.Digest()};
  if (!written || entry.sha256.empty()) {
    Stop(written ? "SHA-256 failed" : error);
    return false;
  }
  if (Interrupted()) return false;  // the file goes with its NewFile
  if (!file.Commit(name, &error)) {
    Stop(error);
    return false;
  }
  // Listed as soon as it has its name, so that after a kill the manifest
  // names exactly the complete files.
  std::lock_guard<std::mutex> guard(lock_);
  const std::string line = ManifestLine(key.text, entry);
  if (std::fwrite(line.data(), 1, line.size(), manifest_) != line.size() ||
      std::fflush(manifest_) != 0) {
    stopped_ = true;
    stopMessage_ = "cannot write " + dir_.PathOf(ManifestName);
    return false;
  }
  ++exported_;
  bytes_ += length;
  return true;
}

void Export::RowFailed(const Key &key, const std::string &message) {
  std::lock_guard<std::mutex> guard(lock_);
  ++failed_;
  failures_.emplace_back(key.text, message);
  if (progressShown_) std::fputs("\r\x1b[K", stderr);
  std::fprintf(stderr, "lobfetch: row %s: %s\n", Shown(key.text).c_str(), message.c_str());
}

// A write or connect failure: no further row is taken.
void Export::Stop(const std::string &message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!stopped_.exchange(true)) stopMessage_ = message;
}

void Export::ShowProgress(bool last) {
  std::lock_guard<std::mutex> guard(lock_);
  if (last) {
    if (progressShown_) std::fputs("\r\x1b[K", stderr);
    return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const uint64_t done = exported_ + failed_, all = todo_.size();
  const double megabytes = static_cast<double>(bytes_) / 1e6;
  std::string left = "";
  if (done > 0 && done < all)
    left = ", " + std::to_string(static_cast<long long>(seconds * (all - done) / done + 0.5)) +
           " s left";
  std::fprintf(stderr, "\r\x1b[K%llu of %llu rows, %.1f MB, %.1f MB/s%s",
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(all),
               megabytes, seconds > 0 ? megabytes / seconds : 0.0, left.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

// errors.tsv anew: this run's failed rows.
bool Export::WriteErrors() {
  std::string text = ErrorsHeader;
  for (const auto &f : failures_) text += EscapeField(f.first) + '\t' + EscapeField(f.second) + '\n';
  std::string error;
  NewFile file;
  return file.Create(dir_, TemporaryName(ErrorsName, unique_++), &error) &&
         file.Write(text.data(), text.size(), &error) && file.Commit(ErrorsName, &error);
}

}  // namespace

int RunExport(const Libraries &libraries, const Options &o) {
  std::string error;
  ConnectString connect;
  if (!connect.Build(o, &error)) {
    std::fprintf(stderr, "lobfetch: %s\n", error.c_str());
    return ExitUsage;
  }
  Export run(libraries, o, connect);
  return run.Run();
}
