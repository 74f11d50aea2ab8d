// The scripted client's files and settings: the rows file, the value file,
// the logs it writes and what sqlcnc reads from the environment.
#include "ScriptedState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace scripted {
namespace {

// A file open for reading, closed with the object, and its size, taken
// before the file is opened: a folder, a pipe or a device is no file to it.
class InputFile {
 public:
  explicit InputFile(const char *path) {
    std::error_code failed;
    const uint64_t size = std::filesystem::file_size(path, failed);
    if (failed) return;
    file_ = std::fopen(path, "rb");
    if (file_) size_ = size;
  }
  ~InputFile() {
    if (file_) std::fclose(file_);
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  bool usable() const { return file_ != nullptr; }
  // What is left of the size; a file that grew meanwhile has no more.
  uint64_t left() const { return read_ < size_ ? size_ - read_ : 0; }
  bool failed() const { return std::ferror(file_) != 0; }

  // The next byte, or EOF.
  int Byte() {
    const int byte = std::getc(file_);
    if (byte != EOF) ++read_;
    return byte;
  }
  // The next `size` bytes into `out`, sized to them; false if fewer came.
  bool Read(std::string &out, uint64_t size) {
    out.resize(static_cast<size_t>(size));
    const size_t n = std::fread(out.data(), 1, out.size(), file_);
    read_ += n;
    return n == out.size();
  }

 private:
  std::FILE *file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t read_ = 0;
};

bool IsKind(int tag) {
  return tag == SCRIPTED_KEY || tag == SCRIPTED_NULL_KEY || tag == SCRIPTED_FAILING_KEY ||
         tag == SCRIPTED_SHORT_KEY;
}

// The rows file `path`, row after row, into `rows`: 0, SCRIPTED_NO_FILE or
// SCRIPTED_BAD_SETTING. A row is its kind's tag, the key (none for a NULL
// key), a zero byte, the value's length in decimal, a zero byte and the
// value. Each value is read straight into its row, so the file is held once.
SqlReturn ReadRows(const char *path, std::vector<RowPointer> &rows) {
  InputFile file(path);
  if (!file.usable()) return SCRIPTED_NO_FILE;
  rows.clear();
  for (int tag; (tag = file.Byte()) != EOF;) {
    if (!IsKind(tag)) return SCRIPTED_BAD_SETTING;
    auto row = std::make_shared<Row>();
    row->kind = tag;
    int byte;
    while ((byte = file.Byte()) != EOF && byte != '\0') row->key.push_back(static_cast<char>(byte));
    if (byte == EOF || (tag == SCRIPTED_NULL_KEY && !row->key.empty()))
      return file.failed() ? SCRIPTED_NO_FILE : SCRIPTED_BAD_SETTING;
    uint64_t length = 0;
    int digits = 0;
    for (; (byte = file.Byte()) >= '0' && byte <= '9' && digits < 10; ++digits)
      length = length * 10 + static_cast<uint64_t>(byte - '0');
    if (byte != '\0' || digits == 0)
      return file.failed() ? SCRIPTED_NO_FILE : SCRIPTED_BAD_SETTING;
    if (length > file.left()) return SCRIPTED_BAD_SETTING;
    if (!file.Read(row->value, length))
      return file.failed() ? SCRIPTED_NO_FILE : SCRIPTED_BAD_SETTING;
    rows.push_back(std::move(row));
  }
  return file.failed() ? SCRIPTED_NO_FILE : 0;
}

// A setting that is 0 to `max` in decimal, with at most `width` digits.
template <typename Number>
std::optional<Number> ParseNumber(const char *text, size_t width, uint32_t max) {
  uint64_t value = 0;
  size_t n = 0;
  for (; text[n]; ++n) {
    if (text[n] < '0' || text[n] > '9' || n == width) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(text[n] - '0');
  }
  if (n == 0 || value > max) return std::nullopt;
  return static_cast<Number>(value);
}

// The key comparison a setting names.
std::optional<int> ParseCompare(const char *text) {
  const struct { const char *name; int compare; } names[] = {
      {"bytes", SCRIPTED_COMPARE_BYTES},
      {"nocase", SCRIPTED_COMPARE_NOCASE},
      {"rtrim", SCRIPTED_COMPARE_RTRIM},
  };
  for (const auto &name : names)
    if (std::strcmp(text, name.name) == 0) return name.compare;
  return std::nullopt;
}

// The rows file's path with its size and time of change: the same text
// for the same file, unchanged.
std::string RowsFileIdentity(const char *path) {
  std::error_code failed;
  const auto size = std::filesystem::file_size(path, failed);
  if (failed) return "";
  const auto changed = std::filesystem::last_write_time(path, failed);
  if (failed) return "";
  return std::string(path) + '\0' + std::to_string(size) + '\0' +
         std::to_string(changed.time_since_epoch().count());
}

}  // namespace

bool ReadFile(const char *path, std::string &out) {
  InputFile file(path);
  return file.usable() && file.Read(out, file.left()) && !file.failed();
}

bool WriteFile(const char *path, const std::string &data) {
  std::FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return std::fclose(file) == 0 && written;
}

const char *Setting(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

SqlReturn Settings::Read(const State &state) {
  if (const char *path = Setting("SCRIPTED_VALUE_FILE")) {
    value.emplace();
    if (!ReadFile(path, *value)) return SCRIPTED_NO_FILE;
  }
  if (const char *path = Setting("SCRIPTED_ROWS_FILE")) {
    rowsFile = RowsFileIdentity(path);
    if (rowsFile.empty() || rowsFile != state.rowsFile) {
      rows.emplace();
      if (SqlReturn failed = ReadRows(path, *rows)) return failed;
    }
  }
  if (const char *text = Setting("SCRIPTED_KEY_TYPE"))
    if (!(keyType = ParseNumber<uint8_t>(text, 3, 255))) return SCRIPTED_BAD_SETTING;
  if (const char *text = Setting("SCRIPTED_SEEK_ORIGIN"))
    if (!(seekOrigin = ParseNumber<uint8_t>(text, 1, 1))) return SCRIPTED_BAD_SETTING;
  if (const char *text = Setting("SCRIPTED_KEY_COMPARE"))
    if (!(keyCompare = ParseCompare(text))) return SCRIPTED_BAD_SETTING;
  if (const char *text = Setting("SCRIPTED_REPORTED_LENGTH"))
    if (!(reportedLength = ParseNumber<uint32_t>(text, 10, UINT32_MAX)))
      return SCRIPTED_BAD_SETTING;
  if (const char *text = Setting("SCRIPTED_READ_DELAY_MS"))
    if (!(readDelay = ParseNumber<uint32_t>(text, 5, SCRIPTED_MAX_READ_DELAY)))
      return SCRIPTED_BAD_SETTING;
  const char *later = Setting("SCRIPTED_LATER_ROWS_FILE"), *at = Setting("SCRIPTED_LATER_AT");
  if (later || at) {
    // Both or neither; the file and number as staged before are not again.
    if (!later || !at || !(laterAt = ParseNumber<uint32_t>(at, 9, 999999999)) || *laterAt == 0)
      return SCRIPTED_BAD_SETTING;
    const std::string identity = RowsFileIdentity(later);
    laterFile = identity + '\0' + at;
    if (identity.empty() || laterFile != state.laterFile) {
      laterRows.emplace();
      if (SqlReturn failed = ReadRows(later, *laterRows)) return failed;
    }
  }
  if (const char *text = Setting("LOBFETCH_STANDIN_RTT_US"))
    if (!(roundTrip = ParseNumber<uint32_t>(text, 8, SCRIPTED_MAX_ROUND_TRIP)))
      return SCRIPTED_BAD_SETTING;
  if (const char *text = Setting("LOBFETCH_STANDIN_FETCH_ROWS"))
    if (!(fetchRows = ParseNumber<uint32_t>(text, 7, SCRIPTED_MAX_FETCH_ROWS)) || *fetchRows == 0)
      return SCRIPTED_BAD_SETTING;
  return 0;
}

void Settings::ApplyTo(State &state, Cursor &cursor) {
  if (value) {
    cursor.value.swap(*value);
    cursor.hasValue = true;
  }
  if (rows) {
    state.rows.swap(*rows);
    state.rowsFile.swap(rowsFile);
    state.hasRows = true;
  }
  if (keyType) state.keyType = *keyType;
  if (seekOrigin) state.seekOrigin = *seekOrigin;
  if (keyCompare) state.keyCompare = *keyCompare;
  if (readDelay) state.readDelay = *readDelay;
  if (laterRows) {
    state.staged.swap(laterRows);
    state.stagedAt = *laterAt;
    state.staging = false;
    state.laterFile.swap(laterFile);
  }
  if (roundTrip) state.roundTrip = *roundTrip;
  if (fetchRows) state.fetchRows = *fetchRows;
  if (reportedLength) {
    cursor.lengthSet = true;
    cursor.reportedLength = *reportedLength;
  }
}

}  // namespace scripted
