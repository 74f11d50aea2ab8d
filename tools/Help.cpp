// The help is assembled from the option table, the limits, the exit statuses
// and each platform module's own words, so that it says what the code does.
#include "Help.h"

#include <vector>

#include "ExitStatus.h"
#include "Libraries.h"
#include "Limits.h"
#include "Options.h"

namespace {

constexpr size_t Width = 78;
// A name of up to 15 characters shares its row with the text: two blanks before it and at least
// one after make 18.
constexpr size_t TextColumn = 18;
// Narrower than TextColumn, since an exit status is short: up to 5 characters fit before the text.
constexpr size_t StatusColumn = 8;
// The length of "usage: lobfetch " (7 + 8 + 1), so that continued lines stand under the first word
// after the program's name.
constexpr size_t UsageIndent = 16;

// `text` wrapped at blanks to Width columns, its first line starting at
// column `at` and the others indented by `indent`.
std::string Wrap(const std::string &text, size_t at, size_t indent) {
  // Nothing is put in front of the first line: the caller has already written `at` columns, or
  // writes them afterwards as ExportHelp does. Columns are counted in bytes. An empty text gives
  // just the newline.
  std::string out;
  size_t column = at;
  bool lineStarted = false;
  // One word a turn. Two blanks in a row make an empty word, so both are kept inside a line; one
  // blank at the very end is dropped.
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const size_t length = end - from;
    // The 1 is the blank before the word: at column 75 a word of 2 still fits (78), one of 3 goes
    // to the next line. The first word of a line is never moved, so a word longer than the width
    // stands whole and overruns instead of looping.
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
  // With column 18, a name of 15 gives 17 + 1 and stays on the row; one of 16 gives 19, so its
  // text starts on the next line, at the same column.
  if (line.size() + 1 > column)
    return line + "\n" + std::string(column, ' ') + Wrap(text, column, column);
  line.resize(column, ' ');
  return line + Wrap(text, column, column);
}

// How an option is written: "-o FILE", "-h, --help", "--max-length N,
// --max-length=N".
std::string Spelling(const OptionEntry &entry) {
  // The alias may be null, for an option with a single spelling.
  std::string names = entry.alias ? std::string(entry.alias) + ", " + entry.name : entry.name;
  if (!entry.value) return names;
  names += std::string(" ") + entry.value;
  // Only a name that starts with "--" is shown with "=" as well; "-o FILE" has just the one form.
  if (std::string(entry.name).rfind("--", 0) == 0)
    names += std::string(", ") + entry.name + "=" + entry.value;
  return names;
}

// The table's options of `section`, each with its text.
std::string Items(HelpSection section) {
  // Rows keep the table's order, so moving an entry there moves it in the help.
  std::string out;
  for (const OptionEntry &entry : OptionTable())
    if (entry.section == section) out += Item(Spelling(entry), entry.help);
  return out;
}

// `prefix`, "lobfetch" and the options of `run`, its own first, then its
// operands, wrapped under the first.
std::string UsageLine(const std::string &prefix, unsigned run) {
  // An option and its value make one word here, so that a line is never broken between them.
  std::vector<std::string> words;
  // Two passes over the table: required options come first, then the others in brackets, each
  // group in table order.
  for (const bool required : {true, false})
    for (const OptionEntry &entry : OptionTable()) {
      // `runs` and `requiredIn` are bit sets of runs, so one entry can be required in one run and
      // optional in another.
      if (!(entry.runs & run) || ((entry.requiredIn & run) != 0) != required) continue;
      const std::string word = entry.value ? std::string(entry.name) + " " + entry.value : entry.name;
      words.push_back(required ? word : "[" + word + "]");
    }
  // The operands are one word too: they move to the next line together.
  words.push_back(RunOperands(run));
  std::string out, line = prefix + "lobfetch";
  for (const std::string &word : words) {
    if (line.size() + 1 + word.size() > Width) {
      out += line + "\n";
      // One blank short of the indent, because each word brings its own blank: 15 + 1 = 16.
      line = std::string(UsageIndent - 1, ' ');
    }
    line += " " + word;
  }
  return out + line + "\n";
}

// Which run a table of exit statuses is for.
enum class RunKind { Fetch, Export, Check, Verify };

// The rows come from the one list of statuses, which carries a text for each kind of run; an empty
// text leaves that status out of the table.
std::string ExitStatuses(RunKind kind) {
  std::string out;
// `kind` is the index into texts, so the order of RunKind and of the last four parameters must
// stay the same.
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

// The single fetch: what it does, its operands and options.
std::string FetchHelp(const std::string &library) {
  // The library's name is joined in before wrapping, so the lines break rightly whatever its
  // length.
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
         Items(HelpSection::Fetch) +
         Item("--", "ends the options, for a CONDITION starting with '-'") + "\n";
}

// The export's options and the rules of its file names.
std::string ExportHelp() {
  // Wrap leaves the first line without its indent, so the two blanks are inserted in front
  // afterwards; the 2 passed as `at` has counted them already.
  return "Exporting every row's value to a file of its own:\n" + Items(HelpSection::Export) +
         Wrap("A file's name keeps, read in the database's encoding, the letters, digits "
              "and marks of every script, spaces inside it and the punctuation Windows "
              "allows; it writes as %XX of their bytes what Windows forbids, controls, "
              "format characters and other separators, '%', '~', '^' and '`', a leading '-', "
              "a leading or trailing space or '.', a Windows device name and the export's own "
              "files; an empty name is \"%\", and a name longer than " +
                  std::to_string(MaxFileNameBytes) +
                  " bytes (in UTF-8) is cut. Where two names would be equal with case ignored, "
                  "as Windows ignores it, each ends in '~' and the first hex digits of its "
                  "key's SHA-256.",
              2, 2).insert(0, "  ");
}

}  // namespace

std::string UsageText() {
  std::string out;
  // Only the first run's line gets "usage: "; the others get 7 blanks, which keeps the program's
  // name in one column.
  for (unsigned run : {Runs::Fetch, Runs::Export, Runs::Check, Runs::Verify})
    out += UsageLine(out.empty() ? "usage: " : "       ", run);
  return out;
}

std::string HelpText() {
  const std::string library = LibraryFileName;
  return UsageText() + "\n" + FetchHelp(library) + ExportHelp() + "\n" +
         "Checking the library against the client, on the database itself:\n" +
         Items(HelpSection::Check) + "\nVerifying an export later:\n" +
         Items(HelpSection::Verify) + "\n" +
         Wrap("Ctrl-C, SIGTERM and SIGHUP stop an export, a check or a verify: what "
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
