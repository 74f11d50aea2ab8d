// lobfetch: connect with the database client's sqlcnc, fetch one long column
// value of one row through lobFetch.dll (liblobFetch.so natively), loaded
// the way a host loads it, and write its bytes to stdout or a file.
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "UnitSqlApi.h"
#include "lobFetch.h"

namespace {

constexpr int ExitFetchFailed = 1;  // the library reported a failure
constexpr int ExitUsage = 2;        // bad input or a local problem

#ifdef _WIN32
#define LIBRARY_NAME "lobFetch.dll"
#else
#define LIBRARY_NAME "liblobFetch.so"
#endif

const char Usage[] =
    "usage: lobfetch [--max-length N] [-o FILE] [-u USER] DATABASE TABLE "
    "COLUMN CONDITION\n";

const char Help[] =
    "\n"
    "Connects to DATABASE through the database client, fetches COLUMN of the\n"
    "first row of \"select COLUMN from TABLE where CONDITION\" through\n"
    LIBRARY_NAME " and writes the value's bytes, exactly and with no added\n"
    "newline, to standard output or FILE.\n"
    "\n"
    "  DATABASE        the database; the client's connect string is DATABASE,\n"
    "                  or DATABASE/USER/PASSWORD with -u (over the SQLite\n"
    "                  client, the path of an existing database file, opened\n"
    "                  read-only and never created)\n"
    "  TABLE, COLUMN   joined into the statement as given\n"
    "  CONDITION       the SQL condition after \"where\", as given\n"
    "  --max-length N, --max-length=N\n"
    "                  write at most N bytes (0 to 4294967295); without it\n"
    "                  the whole value, at the length the database reports\n"
    "  -o FILE         write to FILE (created or replaced, only once the\n"
    "                  value was fetched) instead of standard output;\n"
    "                  \"-o -\" is standard output\n"
    "  -u USER         connect as USER. The password is taken from the\n"
    "                  environment variable LOBFETCH_PASSWORD, or asked for\n"
    "                  without echo when that is unset and standard input is\n"
    "                  a terminal; otherwise there is none and the connect\n"
    "                  string is DATABASE/USER. It is never printed.\n"
    "  --              ends the options, for a CONDITION starting with '-'\n"
    "  -h, --help      this text\n"
    "\n"
    "A NULL value gives no bytes. A value with zero bytes inside comes out\n"
    "whole, byte for byte.\n"
    "\n"
    "Exit status: 0 done; 1 the fetch failed, with the library's \"SQL error\"\n"
    "message on standard error (no row, bad SQL), or the library ran out of\n"
    "memory; 2 bad arguments, a database that cannot be connected to (over\n"
    "SQLite: a missing database file, or a file that is no database), a\n"
    "library or client that cannot be loaded, no memory for the value, or\n"
    "output that cannot be written.\n"
    "\n"
    "Examples:\n"
    "  lobfetch -o large.bin demo.db documents body \"name = 'large-300000'\"\n"
    "  set LOBFETCH_PASSWORD=...      (Windows; export it on other systems)\n"
    "  lobfetch -u APPUSER -o doc.pdf MYDB documents body \"id = 5\"\n";

// One line on stderr and the exit status for it.
int Fail(int status, const std::string &message) {
  std::fprintf(stderr, "lobfetch: %s\n", message.c_str());
  return status;
}

// Overwrites `size` bytes with zeros through a volatile pointer, so that the
// compiler keeps the stores although the memory is not read again.
void Clear(char *data, size_t size) {
  volatile char *p = data;
  while (size--) *p++ = 0;
}

struct Options {
  bool help = false;
  bool haveMax = false;
  uint32_t maxLength = 0;
  const char *output = nullptr;  // null or "-": standard output
  const char *user = nullptr;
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
    } else if (arg == "-u") {
      if (i + 1 >= argc || !*argv[i + 1]) return "-u needs a user name";
      o.user = argv[++i];
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (!o.help && o.operands.size() != 4)
    return "expected DATABASE TABLE COLUMN CONDITION, got " +
           std::to_string(o.operands.size()) + " argument(s)";
  return "";
}

// The client functions lobfetch calls.
struct Client {
  decltype(&sqlcnc) connect;
  decltype(&sqldis) disconnect;
  decltype(&sqlcom) compile;
  decltype(&sqlexe) execute;
  decltype(&sqlfet) fetch;
  decltype(&sqlgls) longSize;
  decltype(&sqlerr) errorText;
};

#ifdef _WIN32

// The line for a DLL that cannot be loaded: its name, the Windows error and
// the likely cause. `missing` is the advice for a missing file, `needed` the
// DLL to take instead of one of the other bitness.
std::string LoadFailure(const char *dll, DWORD code, const char *missing,
                        const char *needed) {
  const std::string bits = sizeof(void *) == 4 ? "32" : "64";
  std::string cause;
  if (code == ERROR_MOD_NOT_FOUND)
    cause = std::string("the file or one of the DLLs it needs is missing (") +
            missing + ")";
  else if (code == ERROR_BAD_EXE_FORMAT)
    cause = "it is not a DLL of this program's bitness (a " + bits +
            "-bit lobfetch.exe needs the " + bits + "-bit " + needed + ")";
  else
    cause = "it cannot be loaded";
  return std::string("cannot load ") + dll + ": Windows error " +
         std::to_string(code) + ": " + cause;
}

template <typename Function>
bool Resolve(HMODULE module, const char *name, Function *out) {
  FARPROC address = GetProcAddress(module, name);
  if (!address) return false;
  *out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  return true;
}

// The client from the normal DLL search path, where an installed client's
// folder is found (PATH); loaded first, so that lobFetch.dll's imports of
// it resolve to this same copy.
bool LoadClient(Client *client, std::string *error) {
  HMODULE module = LoadLibraryA("sqlwntm.dll");
  if (!module) {
    *error = LoadFailure("sqlwntm.dll", GetLastError(),
                         "put the database client's folder on PATH", "client");
    return false;
  }
  struct {
    const char *name;
    bool ok;
  } found[] = {
      {"sqlcnc", Resolve(module, "sqlcnc", &client->connect)},
      {"sqldis", Resolve(module, "sqldis", &client->disconnect)},
      {"sqlcom", Resolve(module, "sqlcom", &client->compile)},
      {"sqlexe", Resolve(module, "sqlexe", &client->execute)},
      {"sqlfet", Resolve(module, "sqlfet", &client->fetch)},
      {"sqlgls", Resolve(module, "sqlgls", &client->longSize)},
      {"sqlerr", Resolve(module, "sqlerr", &client->errorText)},
  };
  for (const auto &f : found)
    if (!f.ok) {
      *error = std::string("sqlwntm.dll has no function ") + f.name +
               ": it is not the database client";
      return false;
    }
  return true;
}

// lobFetch.dll from this program's own folder, by its full path.
lobFetchColumnFn LoadLobFetch(std::string *error) {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                     static_cast<DWORD>(path.size()));
  std::wstring file(path.data(), n);
  const size_t slash = file.find_last_of(L"\\/");
  file = (slash == std::wstring::npos ? std::wstring(L".") : file.substr(0, slash)) +
         L"\\lobFetch.dll";
  HMODULE module = LoadLibraryW(file.c_str());
  if (!module) {
    *error = LoadFailure("lobFetch.dll from lobfetch.exe's folder", GetLastError(),
                         "put lobFetch.dll beside lobfetch.exe", "lobFetch.dll");
    return nullptr;
  }
  lobFetchColumnFn fetch = nullptr;
  if (!Resolve(module, "lobFetchColumn", &fetch)) {
    *error = "lobFetch.dll has no function lobFetchColumn";
    return nullptr;
  }
  return fetch;
}

// Asks for the password on the console with echo off. False when standard
// input is no console, or nothing could be read.
bool AskPassword(const char *user, char *out, size_t size) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return false;
  // Echo off before the prompt, so that nothing typed after it shows.
  SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
  std::fprintf(stderr, "Password for %s: ", user);
  std::fflush(stderr);
  DWORD n = 0;
  const BOOL ok = ReadConsoleA(in, out, static_cast<DWORD>(size - 1), &n, nullptr);
  SetConsoleMode(in, mode);
  std::fputc('\n', stderr);
  if (!ok) n = 0;
  out[n] = '\0';
  out[std::strcspn(out, "\r\n")] = '\0';
  return ok != 0;
}

#else  // !_WIN32

// The client is the libsqlwntm.so this program is linked with, found by the
// loader.
bool LoadClient(Client *client, std::string *) {
  *client = Client{&sqlcnc, &sqldis, &sqlcom, &sqlexe, &sqlfet, &sqlgls, &sqlerr};
  return true;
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
lobFetchColumnFn LoadLobFetch(std::string *error) {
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

// Asks for the password on the terminal with echo off, reading byte by byte
// so that no stdio buffer keeps a copy. False when standard input is no
// terminal.
bool AskPassword(const char *user, char *out, size_t size) {
  if (!isatty(STDIN_FILENO)) return false;
  termios saved;
  const bool haveMode = tcgetattr(STDIN_FILENO, &saved) == 0;
  // Echo off before the prompt, so that nothing typed after it shows.
  if (haveMode) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::fprintf(stderr, "Password for %s: ", user);
  std::fflush(stderr);
  size_t n = 0;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
    if (n + 1 < size) out[n++] = c;
  out[n] = '\0';
  if (n && out[n - 1] == '\r') out[--n] = '\0';
  if (haveMode) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  } else {
    std::fputc('\n', stderr);
  }
  Clear(&c, 1);
  return true;
}

#endif  // _WIN32

// The client's text for a code, as the library words it.
std::string SqlError(const Client &client, SqlReturn code) {
  char area[SqlErrorAreaSize + 1] = {};
  client.errorText(code, area);
  return "SQL error " + std::to_string(code) + " - " + area;
}

// Connects with DATABASE, or DATABASE/USER/PASSWORD with a user. The connect
// string and the password are cleared as soon as the client has them.
SqlReturn Connect(const Client &client, const Options &o, SqlCursor *cursor) {
  const char *database = o.operands[0];
  char asked[256] = {};
  const char *password = nullptr;
  if (o.user) {
    password = std::getenv("LOBFETCH_PASSWORD");
    if (!password && AskPassword(o.user, asked, sizeof asked)) password = asked;
  }
  std::vector<char> connect;
  auto append = [&connect](const char *text) {
    connect.insert(connect.end(), text, text + std::strlen(text));
  };
  // Room for all of it at once, so that no reallocation leaves a copy behind.
  connect.reserve(std::strlen(database) + (o.user ? std::strlen(o.user) : 0) +
                  (password ? std::strlen(password) : 0) + 3);
  append(database);
  if (o.user) {
    connect.push_back('/');
    append(o.user);
    if (password) {
      connect.push_back('/');
      append(password);
    }
  }
  connect.push_back('\0');
  Clear(asked, sizeof asked);
  const SqlReturn rc = client.connect(cursor, connect.data(), 0);
  Clear(connect.data(), connect.size());
  return rc;
}

// The value's byte length as the database reports it, through the client on
// the same statement lobFetch will run. A failure reads as 0: the library
// then meets the same failure and reports it in its own words.
uint32_t ReportedLength(const Client &client, SqlCursor cursor,
                        const std::string &statement) {
  uint32_t length = 0;
  if (client.compile(cursor, statement.c_str(), 0) != 0 ||
      client.execute(cursor) != 0 || client.fetch(cursor) != 0 ||
      client.longSize(cursor, 1, &length) != 0)
    return 0;
  return length;
}

// Writes all `size` bytes to `out`; false on a write fault.
bool WriteAll(std::FILE *out, const char *data, size_t size) {
  return std::fwrite(data, 1, size, out) == size && std::fflush(out) == 0;
}

// The open cursor, ended with sqldis on every way out.
struct Connection {
  const Client &client;
  SqlCursor cursor = 0;
  explicit Connection(const Client &c) : client(c) {}
  ~Connection() {
    if (cursor) client.disconnect(cursor);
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
  const bool toStdout = !o.output || std::strcmp(o.output, "-") == 0;

  std::string error;
  Client client;
  if (!LoadClient(&client, &error)) return Fail(ExitUsage, error);
  const lobFetchColumnFn fetch = LoadLobFetch(&error);
  if (!fetch) return Fail(ExitUsage, error);

  Connection connection(client);
  if (const SqlReturn rc = Connect(client, o, &connection.cursor)) {
    connection.cursor = 0;
    return Fail(ExitUsage, std::string("cannot connect to '") + database +
                               "': " + SqlError(client, rc));
  }

  const std::string statement = std::string("select ") + column + " from " +
                                table + " where " + condition;
  uint32_t length = ReportedLength(client, connection.cursor, statement);
  if (o.haveMax && o.maxLength < length) length = o.maxLength;

  // The library writes at most length bytes and a zero byte. Zeroed, so that
  // a value shorter than reported comes out with zero bytes, not old memory.
  const size_t bufferSize = size_t{length} + 1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]());
  if (!buffer)
    return Fail(ExitUsage, "cannot allocate " + std::to_string(bufferSize) +
                               " bytes for the value");

  int32_t code = 0;
  char errorText[LOBFETCH_ERROR_TEXT_SIZE + 1] = {};
  if (!fetch(connection.cursor, table, column, condition, buffer.get(), length,
             &code, errorText)) {
    if (code == 0) return Fail(ExitFetchFailed, "the library ran out of memory");
    std::fprintf(stderr, "%s\n", errorText);
    return ExitFetchFailed;
  }

  if (toStdout) {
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
#ifdef _WIN32
  // Bytes 10 and 26 go out as they are, with no CR added and no end of file.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc &) {
    return Fail(ExitUsage, "out of memory");
  }
}
