// Fuzzes the names an export gives its files: rows of keys and --name values
// into a KeyList, MarkCollisions over them, then FilePathFor for each row.
//
// Input layout:
//   u8 flags: bit 0 --name, bit 1 --fan-out, bits 2..4 the suffix (Suffixes),
//     bits 5..6 how many of the last records are names an earlier run gave
//     (`taken`), bit 7 a name longer than MaxKeyBytes is cut there and takes
//     its key's hash, as when the client cannot read it whole
//   u8 the separator of records, u8 the separator of a record's key and name
//   records: KEY, or KEY SEP NAME (without SEP the name is NULL); an empty
//     record is a row whose key is NULL, a key longer than MaxKeyBytes one
//     that the client cut. A key given twice is left out, as an export
//     refuses such keys before it names a file.
//
// Every row that can be fetched gets a path of one name, or SLOT/NAME with
// --fan-out, which Windows takes as it is, which the manifest's reader takes,
// and which is no other row's where case is ignored as Windows ignores it
// (CaseFolded).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "Limits.h"
#include "Sha256.h"
#include "database/Keys.h"
#include "export/NameRules.h"
#include "export/ExportDir.h"
#include "export/Names.h"

namespace {

constexpr size_t MaxRows = 64;

// Suffixes --suffix takes, among them ones that make a name one of the
// export's own files, and the longest.
const std::string Suffixes[8] = {
    "", ".pdf", ".tsv", ".LOCK", ".tar.gz", "-", "_",
    "." + std::string(MaxFileNameBytes - HashEndingBytes - LeastSourceBytes - 1, 's')};

// A byte that no name on Windows may hold.
bool Forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' ||
         c == '\\' || c == '|' || c == '?' || c == '*';
}

// Whether Windows takes `name` for a device, with any extension.
bool IsDevice(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char &c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// A name that Windows and a shell take as it is, and that no tool takes for
// an option.
NO_COVERAGE bool IsSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.front() == '-' || name.front() == ' ')
    return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (char c : name)
    if (Forbidden(static_cast<unsigned char>(c))) return false;
  return !IsDevice(name);
}

std::string_view WithoutFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == path.npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  Naming naming;
  naming.byName = flags & 1;
  naming.fanOut = flags & 2;
  naming.suffix = Suffixes[flags >> 2 & 7];
  CHECK(SuffixProblem(naming.suffix).empty());
  const bool cutLongNames = flags & 0x80;
  const std::string_view input(reinterpret_cast<const char *>(data) + 3, size - 3);
  std::vector<std::string_view> records = Split(input, static_cast<char>(data[1]));
  if (records.size() > MaxRows) records.resize(MaxRows);

  std::vector<std::string_view> taken;
  for (size_t n = flags >> 5 & 3; n > 0 && !records.empty(); --n) {
    if (IsExportedPath(records.back())) taken.push_back(records.back());
    records.pop_back();
  }

  KeyList keys(naming.byName);
  std::set<std::string_view> seen;
  for (std::string_view record : records) {
    if (record.empty()) {
      CHECK(keys.Add("", KeyProblem::Null, nullptr));
      continue;
    }
    const size_t at = record.find(static_cast<char>(data[2]));
    const std::string_view key = record.substr(0, at);
    std::string_view name = at == record.npos ? std::string_view() : record.substr(at + 1);
    const KeyProblem problem = key.size() > MaxKeyBytes ? KeyProblem::TooLong : KeyProblem::None;
    if (problem == KeyProblem::None && !seen.insert(key).second) continue;
    const bool cut = cutLongNames && name.size() > MaxKeyBytes;
    if (cut) name = name.substr(0, MaxKeyBytes);
    const bool named = naming.byName && at != record.npos;
    CHECK(keys.Add(key, problem, named ? &name : nullptr));
    if (named && cut) keys.SetHashed(keys.size() - 1);
  }

  MarkCollisions(&keys, naming, std::vector<bool>(keys.size(), false), taken);

  std::vector<std::string> paths;
  for (size_t row = 0; row < keys.size(); ++row) {
    if (keys.Problem(row) != KeyProblem::None) continue;
    const std::string path = FilePathFor(keys, row, naming);
    std::string_view name = path;
    if (naming.fanOut) {
      const std::string slot = ExportDir::SlotPath(ExportDir::SlotOf(keys.Key(row)), "");
      CHECK(path.compare(0, slot.size(), slot) == 0);
      name.remove_prefix(slot.size());
    }
    CHECK(name.find('/') == name.npos);
    CHECK(IsSafeName(name));
    CHECK(IsExportedPath(path));
    CHECK(!IsOwnFileName(name));
    CHECK(name.size() <= MaxFileNameBytes);
    for (const std::string &other : paths) CHECK(CaseFolded(path) != CaseFolded(other));
    // A name that an earlier run gave is this row's only when it is the
    // name only this key gets, with its hash.
    const std::string ownHash =
        "~" + Sha256::Of(std::string(keys.Key(row))).substr(0, KeyHashDigits);
    for (std::string_view t : taken)
      CHECK(CaseFolded(name) != CaseFolded(WithoutFolder(t)) || name.find(ownHash) != name.npos);
    paths.push_back(path);
  }
  return 0;
}
