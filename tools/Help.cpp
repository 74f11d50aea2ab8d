// --help is a screen: the usage, what lobfetch does, each option's line from
// the table, grouped by the kind of run, and the exit statuses in short. It
// is assembled from the option table, the exit statuses and each platform
// module's own words, so that it says what the code does on this platform.
#include "Help.h"

#include "ExitStatus.h"
#include "Interrupt.h"
#include "Libraries.h"

namespace {

constexpr size_t Width = 78;
constexpr size_t TextColumn = 21;
constexpr size_t StatusColumn = 9;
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

// An option, or a status, and what it means, as a table row whose text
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

// How --help writes an option: "-o, --output FILE", "--max-length N".
std::string Spelling(const OptionEntry &entry) {
  std::string names = entry.shortName ? std::string(entry.shortName) + ", " : "";
  names += entry.longName;
  return entry.value ? names + " " + entry.value : names;
}

// The table's options of `section`, each with its line.
std::string Items(HelpSection section) {
  std::string out = std::string(SectionTitle(section)) + ":\n";
  for (const OptionEntry &entry : OptionTable())
    if (entry.section == section) out += Item(Spelling(entry), entry.brief);
  return out;
}

// `prefix`, "lobfetch" and the options of `run`, then its operands, wrapped
// under the first.
std::string UsageLine(const std::string &prefix, unsigned run) {
  std::vector<std::string> words;
  for (const UsageOption &option : UsageOptions(run)) {
    const OptionEntry &entry = *option.entry;
    const std::string word =
        entry.value ? std::string(OptionName(entry)) + " " + entry.value : OptionName(entry);
    words.push_back(option.required ? word : "[" + word + "]");
  }
  words.push_back(RunOperands(run));
  std::string out, line = prefix + "lobfetch";
  for (const std::string &word : words) {
    if (line.size() + 1 + word.size() > Width) {
      out += line + "\n";
      line = std::string(UsageIndent - 1, ' ');
    }
    line += " " + word;
  }
  return out + line + "\n";
}

std::string ExitStatuses() {
  std::string out;
#define LOBFETCH_EXIT_ITEM(name, status, shown, brief, fetch, exported, check, verify) \
  out += Item(shown, name == ExitStopped ? std::string(brief) + " " + StopHelp : brief,    \
              StatusColumn);
  LOBFETCH_EXIT_STATUSES(LOBFETCH_EXIT_ITEM)
#undef LOBFETCH_EXIT_ITEM
  return out;
}

}  // namespace

std::vector<UsageOption> UsageOptions(unsigned run) {
  std::vector<UsageOption> options;
  // A verify's usage shows what it takes with --reconcile too.
  const unsigned takes = run == Runs::Verify ? run | Runs::Reconcile : run;
  for (const bool required : {true, false})
    for (const OptionEntry &entry : OptionTable())
      if ((entry.runs & takes) && ((entry.requiredIn & run) != 0) == required)
        options.push_back({&entry, required});
  return options;
}

const char *SectionTitle(HelpSection section) {
  switch (section) {
    case HelpSection::Fetch: return "A single fetch";
    case HelpSection::Export: return "Exporting every row's value to a file of its own";
    case HelpSection::Check: return "Checking the library against the client, on the database";
    case HelpSection::Verify: return "Verifying an export later";
    case HelpSection::Shared: return "With more than one kind of run";
    default: return "Other";
  }
}

std::string FetchSummary() {
  return std::string("lobfetch fetches COLUMN of the first row that \"select COLUMN from TABLE "
                     "where CONDITION\" selects, through ") +
         LibraryFileName + " as a host does, and writes its bytes as they are (zero bytes " +
         "too, no newline added) to standard output or FILE. -d exports every row's value to " +
         "a file of its own, --count counts what it would take, --check compares the library " +
         "with the client, --verify checks an export.";
}

std::string UsageText() {
  std::string out;
  for (unsigned run : UsageRuns) out += UsageLine(out.empty() ? "usage: " : "       ", run);
  return out;
}

std::string HelpText() {
  std::string out = UsageText() + "\n" + Wrap(FetchSummary(), 0, 0) + "\n";
  for (HelpSection section : {HelpSection::Fetch, HelpSection::Export, HelpSection::Check,
                              HelpSection::Verify, HelpSection::Shared})
    out += Items(section);
  out += Items(HelpSection::Other) +
         Item("--", "ends the options, for a CONDITION starting with '-'") +
         "\nExit status:\n" + ExitStatuses() +
         "\nExamples:\n"
         "  lobfetch -u APPUSER -o doc.pdf MYDB documents body \"id = 5\"\n"
         "  lobfetch -d out -k id --name filename --fan-out MYDB documents body\n"
         "  lobfetch --verify out\n\n" +
         Wrap(ManualHelp, 0, 0);
  return out;
}
