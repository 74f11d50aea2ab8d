// The help is assembled from the limits, the exit statuses and each platform
// module's own words, so that it says what the code does.
#include "Help.h"

#include "ExitStatus.h"
#include "Files.h"
#include "Libraries.h"
#include "Limits.h"
#include "Password.h"

namespace {

constexpr size_t Width = 78;
constexpr size_t TextColumn = 18;
constexpr size_t StatusColumn = 8;

// `text` wrapped at blanks to Width columns, its first line starting at
// column `at` and the others indented by `indent`.
std::string Wrap(const std::string &text, size_t at, size_t indent) {
  std::string out;
  size_t column = at;
  bool lineStarted = false;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const size_t length = end - from;
    if (lineStarted && column + 1 + length > Width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineStarted = false;
    }
    if (lineStarted) {
      out += ' ';
      ++column;
    }
    out.append(text, from, length);
    column += length;
    lineStarted = true;
    from = end + 1;
  }
  return out + "\n";
}

// An option, or an operand, and what it does, as a table row whose text
// starts at `column`.
std::string Item(const std::string &name, const std::string &text,
                 size_t column = TextColumn) {
  std::string line = "  " + name;
  if (line.size() + 1 > column)
    return line + "\n" + std::string(column, ' ') + Wrap(text, column, column);
  line.resize(column, ' ');
  return line + Wrap(text, column, column);
}

// Which run a table of exit statuses is for.
enum class RunKind { Fetch, Export, Check, Verify };

std::string ExitStatuses(RunKind kind) {
  std::string out;
#define LOBFETCH_EXIT_ITEM(name, status, shown, fetch, exported, check, verify)    \
  {                                                                                \
    const char *const texts[] = {fetch, exported, check, verify};                  \
    const char *text = texts[static_cast<int>(kind)];                              \
    if (*text) out += Item(shown, text, StatusColumn);                             \
  }
  LOBFETCH_EXIT_STATUSES(LOBFETCH_EXIT_ITEM)
#undef LOBFETCH_EXIT_ITEM
  return out;
}

}  // namespace

std::string UsageText() {
  return "usage: lobfetch [--max-length N] [-o FILE] [-u USER]\n"
         "                DATABASE TABLE COLUMN CONDITION\n"
         "       lobfetch -d DIR -k KEY [-j N] [--resume [--verify]] [--name COLUMN]\n"
         "                [--fan-out] [--suffix SUFFIX] [--no-sync] [-q]\n"
         "                [-u USER] DATABASE TABLE COLUMN [CONDITION]\n"
         "       lobfetch --check [-k KEY] [-j N] [-q] [-u USER]\n"
         "                DATABASE TABLE COLUMN [CONDITION]\n"
         "       lobfetch --verify [-j N] [-q] DIR\n";
}

namespace {

// The single fetch: what it does, its operands and options.
std::string FetchHelp(const std::string &library) {
  return Wrap("Connects to DATABASE through the database client, fetches COLUMN of the "
              "first row of \"select COLUMN from TABLE where CONDITION\" through " +
                  library +
                  " and writes the value's bytes, exactly and with no added newline, to "
                  "standard output or FILE.",
              0, 0) +
         "\n" +
         Item("DATABASE",
              "the database; the client's connect string is DATABASE, or "
              "DATABASE/USER/PASSWORD with -u (over the SQLite client, the path of an "
              "existing database file, opened read-only and never created; USER and the "
              "password are not checked)") +
         Item("TABLE, COLUMN", "joined into the statement as given") +
         Item("CONDITION", "the SQL condition after \"where\", as given") +
         Item("--max-length N, --max-length=N",
              "write at most N bytes (0 to 4294967295); without it the whole value, at "
              "the length the database reports") +
         Item("-o FILE",
              "write to FILE instead of standard output; \"-o -\" is standard output. Once "
              "the value was fetched it goes to a new file in FILE's folder, which "
              "replaces FILE when every byte is written and on the disk, so a failed "
              "fetch or write leaves FILE as it was. FILE's folder must be writable. " +
                  std::string(ReplacementHelp)) +
         Item("-u USER",
              "connect as USER. The password is taken from the environment variable "
              "LOBFETCH_PASSWORD, or asked for without echo when that is unset and "
              "standard input is a terminal; otherwise there is none and the connect "
              "string is DATABASE/USER. It is never printed. When the input ends at the "
              "prompt (" +
                  std::string(EndOfInputKeys) + "), lobfetch stops without connecting.") +
         Item("--", "ends the options, for a CONDITION starting with '-'") +
         Item("-h, --help", "this text") + "\n";
}

// The export's options and the rules of its file names.
std::string ExportHelp() {
  const std::string limit = std::to_string(MaxKeyBytes);
  return "Exporting every row's value to a file of its own:\n" +
         Item("-d DIR",
              "export COLUMN (a long column) of every row of TABLE (where CONDITION, when "
              "given) to files in DIR, made if missing. Each row's value is read as the "
              "client streams it, by its key, and written to a new file that takes its "
              "name only once complete. DIR/manifest.tsv lists each file (key, file, "
              "bytes, SHA-256) once it and its name are on the disk, and DIR/errors.tsv "
              "the rows that failed (key, message).") +
         Item("-k KEY", "the column whose value names each row: unique, not long, at most " +
                            limit + " bytes") +
         Item("--name COLUMN",
              "name each file from COLUMN of its row (such as its original file name), "
              "its extension kept, at most " +
                  limit + " bytes; a NULL name falls back to the key") +
         Item("--fan-out",
              "put each file in a subfolder named by the first two hex digits of its "
              "key's SHA-256: DIR/3f/NAME") +
         Item("-j N", "N connections at once (1 to " + std::to_string(MaxJobs) +
                          "; 1 without it)") +
         Item("--resume",
              "go on with the export in DIR: skip each key whose file the manifest lists "
              "at its size; with --verify, also at its SHA-256. Without it a DIR that holds "
              "a manifest is refused.") +
         Item("--suffix SUFFIX", "added to every file's name, such as .pdf") +
         Item("--no-sync",
              "list files without waiting for them to reach the disk: quicker, but after a "
              "power cut the manifest may list files that are not whole") +
         Item("-q", "no progress line on a terminal") +
         Wrap("A file's name keeps the ASCII letters, digits, '-', '_' and '.' of its key "
              "or name and writes every other byte as %XX; a leading '-' or '.', a "
              "trailing '.', a Windows device name and the export's own files are "
              "escaped too, an empty name is \"%\", and a name longer than " +
                  std::to_string(MaxFileNameBytes) +
                  " bytes is cut. Where two names would be equal with case ignored, each "
                  "ends in '~' and the first hex digits of its key's SHA-256.",
              2, 2).insert(0, "  ");
}

// --check and --verify.
std::string CheckHelp(const std::string &library) {
  return "Checking the library against the client, on the database itself:\n" +
         Item("--check",
              "fetch each row's value twice, through " + library +
                  " as hosts do and as the client streams it, and compare the bytes; with "
                  "-k every row (where CONDITION), named by its key; without it, the one row "
                  "CONDITION selects. Writes nothing to disk.") +
         "\nVerifying an export later:\n" +
         Item("--verify DIR",
              "read every file DIR/manifest.tsv lists again and check its size and "
              "SHA-256; name every file missing or changed, and every file in DIR the "
              "manifest does not name");
}

}  // namespace

std::string HelpText() {
  const std::string library = LibraryFileName;
  return UsageText() + "\n" + FetchHelp(library) + ExportHelp() + "\n" +
         CheckHelp(library) +
         "\n" + Wrap("Ctrl-C, SIGTERM and SIGHUP stop an export, a check or a verify: what "
                     "is in flight is dropped and what is done stays done and listed.",
                     0, 0) +
         "\n" +
         Wrap("A NULL value gives no bytes. A value with zero bytes inside comes out "
              "whole, byte for byte.",
              0, 0) +
         "\n" + Wrap(LoadingHelp, 0, 0) + "\n" + "Exit status of a single fetch:\n" +
         ExitStatuses(RunKind::Fetch) + "\nExit status of an export:\n" +
         ExitStatuses(RunKind::Export) + "\nExit status of a check:\n" +
         ExitStatuses(RunKind::Check) + "\nExit status of a verify:\n" +
         ExitStatuses(RunKind::Verify) + "\n" +
         "Examples:\n"
         "  lobfetch -o large.bin demo.db documents body \"name = 'large-300000'\"\n"
         "  set LOBFETCH_PASSWORD=...      (Windows; export it on other systems)\n"
         "  lobfetch -u APPUSER -o doc.pdf MYDB documents body \"id = 5\"\n"
         "  lobfetch --check -k id -u APPUSER MYDB documents body\n"
         "  lobfetch -d out -k id --name filename --fan-out MYDB documents body\n"
         "  lobfetch --verify out\n";
}
