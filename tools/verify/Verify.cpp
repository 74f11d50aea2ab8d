#include "verify/Verify.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "ExitStatus.h"
#include "Files.h"
#include "Interrupt.h"
#include "Sha256.h"
#include "Terminal.h"
#include "Progress.h"
#include "Workers.h"

namespace {

constexpr size_t ReadBytes = 1 << 20;

// What became of a listed file.
enum Finding : uint8_t { Unchecked, Whole, Missing, OtherSize, OtherHash, Unreadable };

struct Check {
  Check(const std::string &d, const ManifestIndex &i, bool hashes)
      : dir(d), index(i), checkHashes(hashes), findings(i.size(), Unchecked) {}

  const std::string &dir;
  const ManifestIndex &index;
  const bool checkHashes;
  std::vector<uint8_t> findings;
  std::atomic<size_t> next{0}, done{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> outOfMemory{false};
  std::vector<std::string> unreadable;  // a message for each Unreadable finding, under lock
  std::mutex lock;
};

Finding Examine(Check &check, size_t i, std::string *error) {
  const std::string path = PathIn(check.dir, std::string(check.index.File(i)));
  uint64_t size = 0;
  if (!FileSize(path, &size)) {
    if (!PathExists(path)) return Missing;
    *error = "cannot read '" + path + "': it is no regular file";
    return Unreadable;
  }
  if (size != check.index.Bytes(i)) return OtherSize;
  if (!check.checkHashes) return Whole;
  std::string sha256;
  if (!HashFile(path, &size, &sha256, error)) return Unreadable;
  check.bytes += size;
  if (size != check.index.Bytes(i)) return OtherSize;
  return sha256 == check.index.Sha256(i) ? Whole : OtherHash;
}

void Examine(Check &check) noexcept {
  try {
    std::string error;
    while (!Interrupted()) {
      const size_t i = check.next++;
      if (i >= check.index.size()) break;
      error.clear();
      check.findings[i] = Examine(check, i, &error);
      if (check.findings[i] == Unreadable) {
        std::lock_guard<std::mutex> guard(check.lock);
        check.unreadable.push_back(error);
      }
      ++check.done;
    }
  } catch (const std::bad_alloc &) {
    check.outOfMemory = true;
  }
}

// Examines every file of the index on `jobs` threads, drawing `progress`.
bool ExamineAll(Check &check, unsigned jobs, Progress *progress, std::string *error) {
  const auto start = std::chrono::steady_clock::now();
  auto tick = [&] {
    if (!progress) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress->Show(check.done, check.index.size(), check.bytes, seconds);
  };
  const unsigned threads = std::max(1u, std::min<unsigned>(
      jobs, static_cast<unsigned>(std::max<size_t>(check.index.size(), 1))));
  const bool started = RunWorkers(threads, [&] { Examine(check); }, tick) > 0;
  if (progress) progress->Erase();
  if (!started) *error = "cannot start a thread to read the files";
  else if (check.outOfMemory) *error = "out of memory";
  return started && !check.outOfMemory;
}

// The files in DIR the manifest does not name, but for the export's own.
std::vector<std::string> Unlisted(const std::string &dir, const ManifestIndex &index) {
  std::vector<std::string_view> listed;
  listed.reserve(index.size());
  for (size_t i = 0; i < index.size(); ++i) listed.push_back(index.File(i));
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> unlisted;
  for (const std::string &path : FilesUnder(dir))
    if (path != ManifestName && path != ErrorsName && !IsTemporaryName(path) &&
        !std::binary_search(listed.begin(), listed.end(), std::string_view(path)))
      unlisted.push_back(path);
  std::sort(unlisted.begin(), unlisted.end());
  return unlisted;
}

std::string Shown(std::string_view key) { return "'" + EscapeField(key) + "'"; }

}  // namespace

bool HashFile(const std::string &path, uint64_t *size, std::string *sha256, std::string *error) {
  InputFile in;
  if (!in.Open(path, error)) return false;
  std::unique_ptr<char[]> buffer(new char[ReadBytes]);
  Sha256 hash;
  *size = 0;
  for (;;) {
    const long long n = in.Read(buffer.get(), ReadBytes, error);
    if (n < 0) return false;
    if (n == 0) break;
    if (!hash.Update(buffer.get(), static_cast<size_t>(n))) break;
    *size += static_cast<uint64_t>(n);
  }
  *sha256 = hash.Hex();
  if (sha256->empty()) *error = "SHA-256 failed for '" + path + "'";
  return !sha256->empty();
}

bool WholeFiles(const std::string &dir, const ManifestIndex &index, bool checkHashes,
                unsigned jobs, std::vector<bool> *whole, std::string *error) {
  Check check(dir, index, checkHashes);
  if (!ExamineAll(check, jobs, nullptr, error)) return false;
  whole->assign(index.size(), false);
  for (size_t i = 0; i < index.size(); ++i) (*whole)[i] = check.findings[i] == Whole;
  return true;
}

int RunVerify(const Options &o) {
  const std::string dir = o.verifyDir;
  ManifestIndex index;
  std::string error;
  if (!index.Read(PathIn(dir, ManifestName), &error)) {
    std::fprintf(stderr, "lobfetch: %s\n", error.c_str());
    return ExitCannotRun;
  }
  CatchInterrupts();
  Check check(dir, index, true);
  Progress progress(!o.quiet && StandardErrorIsTerminal(), "files");
  if (!ExamineAll(check, o.jobs, &progress, &error)) {
    std::fprintf(stderr, "lobfetch: %s\n", error.c_str());
    return ExitCannotRun;
  }
  size_t counts[Unreadable + 1] = {};
  for (size_t i = 0; i < index.size(); ++i) {
    const Finding finding = static_cast<Finding>(check.findings[i]);
    ++counts[finding];
    const std::string file(index.File(i)), key = Shown(index.Key(i));
    switch (finding) {
      case Unchecked:
      case Whole:
      case Unreadable:
        break;
      case Missing:
        std::fprintf(stderr, "lobfetch: missing: %s (key %s)\n", file.c_str(), key.c_str());
        break;
      case OtherSize:
      case OtherHash:
        std::fprintf(stderr, "lobfetch: changed: %s (key %s): %s\n", file.c_str(), key.c_str(),
                     finding == OtherSize ? "not the size listed" : "not the SHA-256 listed");
        break;
    }
  }
  for (const std::string &message : check.unreadable)
    std::fprintf(stderr, "lobfetch: %s\n", message.c_str());
  const std::vector<std::string> unlisted = Interrupted() ? std::vector<std::string>()
                                                          : Unlisted(dir, index);
  for (const std::string &path : unlisted)
    std::fprintf(stderr, "lobfetch: not in the manifest: %s\n", path.c_str());
  if (index.badLines())
    std::fprintf(stderr, "lobfetch: %zu lines of the manifest do not parse\n", index.badLines());
  std::fprintf(stderr,
               "lobfetch: %zu file%s listed: %zu whole, %zu missing, %zu changed, %zu unreadable; "
               "%zu not in the manifest%s%s\n",
               index.size(), index.size() == 1 ? "" : "s", counts[Whole], counts[Missing],
               counts[OtherSize] + counts[OtherHash],
               counts[Unreadable], unlisted.size(), Interrupted() ? ", " : "",
               Interrupted() ? InterruptedBy() : "");
  if (Interrupted()) return InterruptedStatus();
  const bool holds = counts[Whole] == index.size() && unlisted.empty() && !index.badLines();
  return holds ? ExitDone : ExitFailed;
}
