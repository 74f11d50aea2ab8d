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

std::string ExitStatuses(bool forExport) {
  std::string out;
#define LOBFETCH_EXIT_ITEM(name, status, fetch, export)                  \
  if (*(forExport ? export : fetch))                                     \
    out += Item(std::to_string(status), forExport ? export : fetch, StatusColumn);
  LOBFETCH_EXIT_STATUSES(LOBFETCH_EXIT_ITEM)
#undef LOBFETCH_EXIT_ITEM
  return out;
}

}  // namespace

std::string UsageText() {
  return "usage: lobfetch [--max-length N] [-o FILE] [-u USER]\n"
         "                DATABASE TABLE COLUMN CONDITION\n"
         "       lobfetch -d DIR -k KEY [-j N] [--resume] [--suffix SUFFIX] [-q]\n"
         "                [-u USER] DATABASE TABLE COLUMN [CONDITION]\n";
}

std::string HelpText() {
  const std::string library = LibraryFileName;
  return UsageText() + "\n" +
         Wrap("Connects to DATABASE through the database client, fetches COLUMN of the "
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
         Item("-h, --help", "this text") + "\n" +
         "Exporting every row's value to a file of its own:\n" +
         Item("-d DIR",
              "export COLUMN of every row of TABLE (where CONDITION, when given) to files "
              "in DIR, made if missing. Each value is fetched with the condition KEY = "
              "<the row's key> and written to a new file that takes its name only once "
              "complete. DIR/manifest.tsv lists each file as it is done (key, file, "
              "bytes, SHA-256), and DIR/errors.tsv the rows that failed (key, message).") +
         Item("-k KEY",
              "the column whose value names each row: unique, not long, at most " +
                  std::to_string(MaxKeyBytes) +
                  " bytes. The file's name is the key with every byte but a-z, 0-9, '.', "
                  "'-' and '_' written as %XX (so upper case too), a Windows device name "
                  "or a leading or trailing '.' escaped likewise, an empty key \"%\", and "
                  "a name longer than " +
                  std::to_string(MaxFileNameBytes) +
                  " bytes with its suffix cut, ending in '~' and the key's hash.") +
         Item("-j N", "N connections at once (1 to " + std::to_string(MaxJobs) +
                          "; 1 without it)") +
         Item("--resume",
              "go on with the export in DIR: skip each key whose file the manifest lists "
              "at its size. Without it a DIR that holds a manifest is refused.") +
         Item("--suffix SUFFIX", "added to every file's name, such as .pdf") +
         Item("-q", "no progress line on a terminal") +
         "  " + Wrap("Ctrl-C stops taking rows; the files done stay done.", 2, 2) + "\n" +
         Wrap("A NULL value gives no bytes. A value with zero bytes inside comes out "
              "whole, byte for byte.",
              0, 0) +
         "\n" + Wrap(LoadingHelp, 0, 0) + "\n" + "Exit status of a single fetch:\n" +
         ExitStatuses(false) + "\nExit status of an export:\n" + ExitStatuses(true) + "\n" +
         "Examples:\n"
         "  lobfetch -o large.bin demo.db documents body \"name = 'large-300000'\"\n"
         "  set LOBFETCH_PASSWORD=...      (Windows; export it on other systems)\n"
         "  lobfetch -u APPUSER -o doc.pdf MYDB documents body \"id = 5\"\n";
}
