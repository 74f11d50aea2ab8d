#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileNames.h"

namespace {

// The help's words that differ by platform.
#ifdef _WIN32
#define LIBRARY_NAME "lobFetch.dll"
#define END_OF_INPUT "Ctrl-Z, Enter"
#define REPLACED "A device such as NUL is written to."
#define LOADING                                                              \
  "lobfetch.exe loads sqlwntm.dll from the DLL search path (its own folder,\n" \
  "Windows' folders, the current folder, then PATH) and " LIBRARY_NAME "\n"   \
  "from its own folder.\n"
#else
#define LIBRARY_NAME "liblobFetch.so"
#define END_OF_INPUT "Ctrl-D"
#define REPLACED                                                             \
  "A replaced file keeps its permissions; a\n"                             \
  "                  link is kept and the file it names replaced; a device\n" \
  "                  is written to."
#define LOADING                                                              \
  "The database client, libsqlwntm.so, is loaded when lobfetch runs, from\n"  \
  "the first folder that holds it of: those on LD_LIBRARY_PATH (for a\n"      \
  "client of your own); the SQLite client's, which lobfetch comes with\n"     \
  "(installed, the library folder beside bin/); the system's library\n"     \
  "folders and the loader's cache. " LIBRARY_NAME " is taken from\n"          \
  "lobfetch's own folder, the library folder beside it, or the build\n"      \
  "tree's.\n"
#endif

const char Usage[] =
    "usage: lobfetch [--max-length N] [-o FILE] [-u USER] DATABASE TABLE "
    "COLUMN CONDITION\n"
    "       lobfetch -d DIR -k KEY [-j N] [--resume] [--suffix SUFFIX] [-q]\n"
    "                [-u USER] DATABASE TABLE COLUMN [CONDITION]\n";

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
    "                  read-only and never created; USER and the password\n"
    "                  are not checked)\n"
    "  TABLE, COLUMN   joined into the statement as given\n"
    "  CONDITION       the SQL condition after \"where\", as given\n"
    "  --max-length N, --max-length=N\n"
    "                  write at most N bytes (0 to 4294967295); without it\n"
    "                  the whole value, at the length the database reports\n"
    "  -o FILE         write to FILE instead of standard output; \"-o -\" is\n"
    "                  standard output. Once the value was fetched it goes\n"
    "                  to a new file in FILE's folder, which replaces FILE\n"
    "                  when every byte is written, so a failed fetch or\n"
    "                  write leaves FILE as it was. FILE's folder must be\n"
    "                  writable. " REPLACED "\n"
    "  -u USER         connect as USER. The password is taken from the\n"
    "                  environment variable LOBFETCH_PASSWORD, or asked for\n"
    "                  without echo when that is unset and standard input is\n"
    "                  a terminal; otherwise there is none and the connect\n"
    "                  string is DATABASE/USER. It is never printed. When\n"
    "                  the input ends at the prompt (" END_OF_INPUT "), lobfetch\n"
    "                  stops without connecting.\n"
    "  --              ends the options, for a CONDITION starting with '-'\n"
    "  -h, --help      this text\n"
    "\n"
    "Exporting every row's value to a file of its own:\n"
    "  -d DIR          export COLUMN of every row of TABLE (where CONDITION,\n"
    "                  when given) to files in DIR, made if missing. Each\n"
    "                  value is fetched with the condition KEY = <the row's\n"
    "                  key> and written to a new file that takes its name\n"
    "                  only once complete. DIR/manifest.tsv lists each file\n"
    "                  as it is done (key, file, bytes, SHA-256), and\n"
    "                  DIR/errors.tsv the rows that failed (key, message).\n"
    "  -k KEY          the column whose value names each row: unique, not\n"
    "                  long, at most 254 bytes. The file's name is the key\n"
    "                  with every byte but a-z, 0-9, '.', '-' and '_' written\n"
    "                  as %XX (so upper case too), a Windows device name\n"
    "                  or a leading or trailing '.' escaped likewise, an\n"
    "                  empty key \"%\", and a name past 200 bytes cut,\n"
    "                  ending in '~' and the key's hash.\n"
    "  -j N            N connections at once (1 to 64; 1 without it)\n"
    "  --resume        go on with the export in DIR: skip each key whose\n"
    "                  file the manifest lists at its size. Without it a\n"
    "                  DIR that holds a manifest is refused.\n"
    "  --suffix SUFFIX added to every file's name, such as .pdf\n"
    "  -q              no progress line on a terminal\n"
    "  Ctrl-C stops taking rows; the files done stay done (exit 130). The\n"
    "  export's exit status: 0 every row exported or skipped; 1 some rows\n"
    "  failed (each on standard error and in errors.tsv); 2 bad arguments,\n"
    "  a connect or load failure, duplicate keys, an unusable DIR, or a write\n"
    "  failure, which stops the run (--resume goes on once the cause is\n"
    "  gone); 130 interrupted.\n"
    "\n"
    "A NULL value gives no bytes. A value with zero bytes inside comes out\n"
    "whole, byte for byte.\n"
    "\n"
    LOADING
    "\n"
    "Exit status: 0 done; 1 the fetch failed, with the library's \"SQL error\"\n"
    "message on standard error (no row, bad SQL), or the library ran out of\n"
    "memory; 2 bad arguments, the input ending at the password prompt, a\n"
    "database that cannot be connected to (over SQLite: a missing database\n"
    "file, or a file that is no database), a library or client that cannot\n"
    "be loaded, no memory for the value, or output that cannot be written\n"
    "(FILE then as it was).\n"
    "\n"
    "Examples:\n"
    "  lobfetch -o large.bin demo.db documents body \"name = 'large-300000'\"\n"
    "  set LOBFETCH_PASSWORD=...      (Windows; export it on other systems)\n"
    "  lobfetch -u APPUSER -o doc.pdf MYDB documents body \"id = 5\"\n";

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

}  // namespace

std::string ParseArguments(int argc, char **argv, Options &o) {
  std::vector<const char *> operands;
  bool optionsEnded = false;
  const char *exportOnly = nullptr;  // an export's option, when one is given
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argv[i]);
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
      ++i;
      o.output = std::strcmp(argv[i], "-") == 0 ? nullptr : argv[i];
    } else if (arg == "-u") {
      if (i + 1 >= argc || !*argv[i + 1]) return "-u needs a user name";
      o.user = argv[++i];
    } else if (arg == "-d") {
      if (i + 1 >= argc || !*argv[i + 1]) return "-d needs a folder";
      o.dir = argv[++i];
    } else if (arg == "-k") {
      if (i + 1 >= argc || !*argv[i + 1]) return "-k needs the key column";
      o.key = argv[++i];
    } else if (arg == "-j") {
      uint32_t jobs = 0;
      if (i + 1 >= argc || !ParseLength(argv[i + 1], &jobs) || jobs < 1 || jobs > 64)
        return "-j needs a number from 1 to 64";
      o.jobs = jobs;
      ++i;
      exportOnly = "-j";
    } else if (arg == "--resume") {
      o.resume = true;
      exportOnly = "--resume";
    } else if (arg == "--suffix") {
      if (i + 1 >= argc) return "--suffix needs a suffix";
      o.suffix = argv[++i];
      const std::string problem = SuffixProblem(o.suffix);
      if (!problem.empty()) return problem;
      exportOnly = "--suffix";
    } else if (arg == "-q") {
      o.quiet = true;
      exportOnly = "-q";
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (o.help) return "";
  if (o.dir) {
    if (!o.key) return "-d needs -k KEY, the column whose value names each row";
    if (o.output || o.haveMax) return "-o and --max-length do not go with -d";
    if (operands.size() != 3 && operands.size() != 4)
      return "expected DATABASE TABLE COLUMN [CONDITION], got " +
             std::to_string(operands.size()) + " argument(s)";
  } else {
    if (o.key) exportOnly = "-k";
    if (exportOnly) return std::string(exportOnly) + " goes only with -d DIR";
    if (operands.size() != 4)
      return "expected DATABASE TABLE COLUMN CONDITION, got " +
             std::to_string(operands.size()) + " argument(s)";
  }
  o.database = operands[0];
  o.table = operands[1];
  o.column = operands[2];
  o.condition = operands.size() == 4 ? operands[3] : nullptr;
  return "";
}

void PrintHelp() {
  std::fputs(Usage, stdout);
  std::fputs(Help, stdout);
}
