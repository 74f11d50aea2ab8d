// Each listed file is examined on one of the -j threads: its size first,
// then, where asked, its SHA-256.
#include "verify/Verify.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "ExitStatus.h"
#include "Files.h"
#include "Interrupt.h"
#include "RunReport.h"
#include "Sha256.h"
#include "Workers.h"

namespace {

constexpr size_t ReadBytes = 1 << 20;

// What became of a listed file.
enum Finding : uint8_t { Unchecked, Whole, Missing, OtherSize, OtherHash, Unreadable };

// The findings of the files of a manifest, shared by the threads that make
// them.
struct Examination {
  Examination(const std::string &d, const ManifestIndex &i, bool hashes)
      : dir(d), index(i), checkHashes(hashes), findings(i.size(), Unchecked) {}

  const std::string &dir;
  const ManifestIndex &index;
  const bool checkHashes;
  std::vector<uint8_t> findings;
  std::atomic<size_t> next{0}, done{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> outOfMemory{false};
  std::mutex lock;
  std::vector<std::string> unreadable;  // a message for each Unreadable finding, under lock
};

Finding Examine(Examination &e, size_t i, std::string *error) {
  const std::string path = PathIn(e.dir, std::string(e.index.File(i)));
  uint64_t size = 0;
  if (!FileSize(path, &size)) {
    if (!PathExists(path)) return Missing;
    *error = "cannot read '" + path + "': it is no regular file";
    return Unreadable;
  }
  if (size != e.index.Bytes(i)) return OtherSize;
  if (!e.checkHashes) return Whole;
  std::string sha256;
  if (!HashFile(path, &size, &sha256, error)) return Unreadable;
  e.bytes += size;
  if (size != e.index.Bytes(i)) return OtherSize;
  return sha256 == e.index.Sha256(i) ? Whole : OtherHash;
}

// One thread's share of the files.
void Examine(Examination &e) noexcept {
  try {
    std::string error;
    while (!Interrupted()) {
      const size_t i = e.next++;
      if (i >= e.index.size()) break;
      error.clear();
      e.findings[i] = Examine(e, i, &error);
      if (e.findings[i] == Unreadable) {
        std::lock_guard<std::mutex> guard(e.lock);
        e.unreadable.push_back(error);
      }
      ++e.done;
    }
  } catch (const std::bad_alloc &) {
    e.outOfMemory = true;
  }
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

// What --verify says of a file, or "" for a file that is whole or was not
// examined (an unreadable one has a message of its own).
std::string Said(const ManifestIndex &index, size_t i, Finding finding) {
  const std::string about = std::string(index.File(i)) + " (key " + Shown(index.Key(i)) + ")";
  switch (finding) {
    case Missing: return "missing: " + about;
    case OtherSize: return "changed: " + about + ": not the size listed";
    case OtherHash: return "changed: " + about + ": not the SHA-256 listed";
    case Unchecked:
    case Whole:
    case Unreadable: break;
  }
  return "";
}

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
  Examination e(dir, index, checkHashes);
  if (RunWorkers(WorkerCount(jobs, index.size()), [&] { Examine(e); }, [] {}) == 0) {
    *error = "cannot start a thread";
    return false;
  }
  if (e.outOfMemory) {
    *error = "out of memory";
    return false;
  }
  whole->assign(index.size(), false);
  for (size_t i = 0; i < index.size(); ++i) (*whole)[i] = e.findings[i] == Whole;
  return true;
}

int RunVerify(const Options &o) {
  const std::string dir = o.verifyDir;
  ManifestIndex index;
  std::string error;
  if (!index.Read(PathIn(dir, ManifestName), &error)) return Fail(ExitCannotRun, error);
  CatchInterrupts();
  RunReport report(o.quiet, "files", false);
  Examination e(dir, index, true);
  report.RunWorkers(o.jobs, index.size(), [&] { Examine(e); }, [&] {
    return RunReport::Figures{e.done, index.size(), e.bytes};
  });
  if (e.outOfMemory) report.StopOutOfMemory();
  size_t counts[Unreadable + 1] = {};
  for (size_t i = 0; i < index.size(); ++i) {
    const Finding finding = static_cast<Finding>(e.findings[i]);
    ++counts[finding];
    const std::string said = Said(index, i, finding);
    if (!said.empty()) report.Say(said);
  }
  for (const std::string &message : e.unreadable) report.Say(message);
  const std::vector<std::string> unlisted =
      report.ShouldStop() ? std::vector<std::string>() : Unlisted(dir, index);
  for (const std::string &path : unlisted) report.Say("not in the manifest: " + path);
  if (index.badLines())
    report.Say(std::to_string(index.badLines()) + " lines of the manifest do not parse");
  const bool holds = counts[Whole] == index.size() && unlisted.empty() && !index.badLines();
  return report.End(std::to_string(index.size()) + (index.size() == 1 ? " file" : " files") +
                        " listed: " + std::to_string(counts[Whole]) + " whole, " +
                        std::to_string(counts[Missing]) + " missing, " +
                        std::to_string(counts[OtherSize] + counts[OtherHash]) + " changed, " +
                        std::to_string(counts[Unreadable]) + " unreadable; " +
                        std::to_string(unlisted.size()) + " not in the manifest",
                    !holds);
}
