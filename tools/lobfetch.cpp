// lobfetch: fetch one long column value of one row through liblobFetch.so,
// over the SQLite client, and write its bytes to stdout or a file.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SqliteClient.h"
#include "UnitSqlApi.h"
#include "lobFetch.h"

namespace {

constexpr int ExitFetchFailed = 1;  // the library reported a failure
constexpr int ExitUsage = 2;        // bad input or a local problem

const char Usage[] =
    "usage: lobfetch [--max-length N] [-o FILE] DATABASE TABLE COLUMN CONDITION\n";

const char Help[] =
    "\n"
    "Fetches COLUMN of the first row of \"select COLUMN from TABLE where\n"
    "CONDITION\" from the SQLite database file DATABASE through liblobFetch.so\n"
    "and writes the value's bytes, exactly and with no added newline, to\n"
    "standard output or FILE.\n"
    "\n"
    "  DATABASE        an existing SQLite database file; it is opened read-only\n"
    "                  and never created\n"
    "  TABLE, COLUMN   joined into the statement as given\n"
    "  CONDITION       the SQL condition after \"where\", as given\n"
    "  --max-length N  write at most N bytes (0 to 4294967295); without it\n"
    "                  the whole value, at the length the database reports\n"
    "  -o FILE         write to FILE (created or replaced, only once the\n"
    "                  value was fetched) instead of standard output\n"
    "  --              ends the options, for a CONDITION starting with '-'\n"
    "  -h, --help      this text\n"
    "\n"
    "A NULL value gives no bytes. The library's copy stops at a zero byte\n"
    "inside each chunk it reads, so the bytes after a zero byte in a value are\n"
    "not reliable (lobfetch writes zero bytes where nothing was copied).\n"
    "\n"
    "Exit status: 0 done; 1 the fetch failed, with the library's \"SQL error\"\n"
    "message on standard error (no row, bad SQL); 2 bad arguments, a missing\n"
    "database file, no memory for the value, or output that cannot be written.\n"
    "\n"
    "Example:\n"
    "  lobfetch -o large.bin demo.db documents body \"name = 'large-300000'\"\n";

// One line on stderr and the exit status for it.
int Fail(int status, const std::string &message) {
  std::fprintf(stderr, "lobfetch: %s\n", message.c_str());
  return status;
}

struct Options {
  bool help = false;
  bool haveMax = false;
  uint32_t maxLength = 0;
  const char *output = nullptr;
  std::vector<const char *> operands;
};

// A whole number from 0 to UINT32_MAX, digits only.
bool ParseLength(const char *text, uint32_t *value) {
  if (!*text) return false;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE || n > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// Reads the arguments into `o`; on a fault, the message for it.
std::string ParseArguments(int argc, char **argv, Options &o) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.operands.push_back(argv[i]);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--max-length" || arg.rfind("--max-length=", 0) == 0) {
      const char *value;
      if (arg == "--max-length") {
        if (i + 1 >= argc) return "--max-length needs a number";
        value = argv[++i];
      } else {
        value = argv[i] + std::strlen("--max-length=");
      }
      if (!ParseLength(value, &o.maxLength))
        return std::string("--max-length must be a whole number from 0 to "
                           "4294967295, not '") + value + "'";
      o.haveMax = true;
    } else if (arg == "-o") {
      if (i + 1 >= argc || !*argv[i + 1]) return "-o needs a file name";
      o.output = argv[++i];
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (!o.help && o.operands.size() != 4)
    return "expected DATABASE TABLE COLUMN CONDITION, got " +
           std::to_string(o.operands.size()) + " argument(s)";
  return "";
}

// The directory this program was started from, without a trailing slash.
std::string ProgramDirectory() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (n <= 0) return ".";
  std::string self(path.data(), static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

#ifndef LOBFETCH_INSTALL_LIBDIR
#define LOBFETCH_INSTALL_LIBDIR "lib"
#endif

// Loads liblobFetch.so the way a host does: from a file, by name. Looks next
// to the program, in ../lib (installed) and in .. (the build tree).
lobFetchColumnFn LoadLibrary(std::string *error) {
  const std::string dir = ProgramDirectory();
  const std::string places[] = {
      dir + "/liblobFetch.so",
      dir + "/../" LOBFETCH_INSTALL_LIBDIR "/liblobFetch.so",
      dir + "/../lib/liblobFetch.so", dir + "/../liblobFetch.so"};
  for (const std::string &file : places) {
    if (access(file.c_str(), F_OK) != 0) continue;
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      *error = std::string("cannot load ") + dlerror();
      return nullptr;
    }
    void *symbol = dlsym(library, "lobFetchColumn");
    if (!symbol) {
      *error = file + " has no lobFetchColumn";
      return nullptr;
    }
    return reinterpret_cast<lobFetchColumnFn>(symbol);
  }
  *error = "liblobFetch.so not found next to the program, in ../" +
           std::string(LOBFETCH_INSTALL_LIBDIR) + ", ../lib or .. (from " +
           dir + ")";
  return nullptr;
}

// The SQLite client's text for a code, for failures before the library runs.
std::string ClientText(SqlReturn code) {
  char area[SqlErrorAreaSize + 1] = {};
  sqlerr(code, area);
  return area;
}

// The value's byte length as the database reports it, through the client on
// the same statement lobFetch will run. A failure reads as 0: the library
// then meets the same failure and reports it in its own words.
uint32_t ReportedLength(SqlCursor cursor, const std::string &statement) {
  uint32_t length = 0;
  if (sqlcom(cursor, statement.c_str(), 0) != 0 || sqlexe(cursor) != 0 ||
      sqlfet(cursor) != 0 || sqlgls(cursor, 1, &length) != 0)
    return 0;
  return length;
}

// Writes all `size` bytes to `out`; false on a write fault.
bool WriteAll(std::FILE *out, const char *data, size_t size) {
  return std::fwrite(data, 1, size, out) == size && std::fflush(out) == 0;
}

struct Connection {
  SqlCursor cursor = 0;
  ~Connection() {
    if (cursor) sqliteClientDisconnect(cursor);
  }
};

int Run(int argc, char **argv) {
  Options o;
  const std::string fault = ParseArguments(argc, argv, o);
  if (!fault.empty()) return Fail(ExitUsage, fault + " (see --help)");
  if (o.help) {
    std::fputs(Usage, stdout);
    std::fputs(Help, stdout);
    return 0;
  }
  const char *database = o.operands[0], *table = o.operands[1],
             *column = o.operands[2], *condition = o.operands[3];

  struct stat info;
  if (stat(database, &info) != 0)
    return Fail(ExitUsage, std::string("no database file '") + database +
                               "': " + std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    return Fail(ExitUsage, std::string("'") + database + "' is not a file");

  std::string error;
  const lobFetchColumnFn fetch = LoadLibrary(&error);
  if (!fetch) return Fail(ExitUsage, error);

  Connection connection;
  if (const SqlReturn rc = sqliteClientConnect(database, &connection.cursor))
    return Fail(ExitUsage, std::string("cannot open database '") + database +
                               "': " + ClientText(rc));

  const std::string statement = std::string("select ") + column + " from " +
                                table + " where " + condition;
  uint32_t length = ReportedLength(connection.cursor, statement);
  if (o.haveMax && o.maxLength < length) length = o.maxLength;

  // The library writes at most length bytes and a zero byte. Zeroed, so that
  // what it skips after a zero byte in the value comes out as zero bytes.
  const size_t bufferSize = size_t{length} + 1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]());
  if (!buffer)
    return Fail(ExitUsage, "cannot allocate " + std::to_string(bufferSize) +
                               " bytes for the value");

  int32_t code = 0;
  char errorText[512] = {};  // the library writes at most 276 bytes
  if (!fetch(connection.cursor, table, column, condition, buffer.get(), length,
             &code, errorText)) {
    if (code == 0) return Fail(ExitFetchFailed, "the library ran out of memory");
    std::fprintf(stderr, "%s\n", errorText);
    return ExitFetchFailed;
  }

  if (!o.output) {
    if (!WriteAll(stdout, buffer.get(), length))
      return Fail(ExitUsage, std::string("cannot write to standard output: ") +
                                 std::strerror(errno));
    return 0;
  }
  std::FILE *out = std::fopen(o.output, "wb");
  if (!out)
    return Fail(ExitUsage, std::string("cannot write '") + o.output + "': " +
                               std::strerror(errno));
  const bool written = WriteAll(out, buffer.get(), length);
  const int savedErrno = errno;
  if (std::fclose(out) != 0 || !written)
    return Fail(ExitUsage, std::string("cannot write '") + o.output + "': " +
                               std::strerror(written ? errno : savedErrno));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc &) {
    return Fail(ExitUsage, "out of memory");
  }
}
