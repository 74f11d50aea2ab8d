// The manual page holds what --help leaves out: each option's whole text,
// the operands, the export's file names, what stops a run, the environment
// and each kind of run's exit statuses. The completion offers the table's
// names, and files or folders for the values named FILE and DIR.
#include "Manual.h"

#include "ExitStatus.h"
#include "Help.h"
#include "Interrupt.h"
#include "Libraries.h"
#include "Limits.h"
#include "Options.h"
#include "lobFetch.h"

namespace {

// `text` as roff prints it: a backslash and every '-' escaped (so that
// option names come out as typed), and a line start that roff would read as
// a request kept as text.
std::string Roff(const std::string &text) {
  // Escaping goes one character at a time, so the text may hold several lines and each of them
  // gets its own line-start check. Only plain text belongs here: roff requests or font escapes
  // passed through would be printed as words.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // "\&" is a character of no width, so the '.' or quote after it no longer stands first on the
    // line. Without it a line such as ".pdf" would be taken as an unknown request and vanish from
    // the page.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    // Set after the character is written, so the test above sees whether the one before it was a
    // newline; the start of the text counts as a line start too.
    lineStart = c == '\n';
  }
  return out;
}

// The text is escaped before the font switches are put around it, since Roff would turn their
// backslashes into printed ones. "\fR" returns to roman and not to the font before, so these calls
// cannot be nested.
std::string Bold(const std::string &text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string &text) { return "\\fI" + Roff(text) + "\\fR"; }

// An option's names with its value: "-o FILE, --output=FILE".
std::string Spelling(const OptionEntry &entry) {
  const std::string value = entry.value ? Italic(entry.value) : "";
  std::string out;
  // Entries without a short name start at the long one: --max-length comes out as
  // "--max-length=N", and a flag such as -q as "-q, --quiet".
  if (entry.shortName) out = Bold(entry.shortName) + (entry.value ? " " + value : "") + ", ";
  return out + Bold(entry.longName) + (entry.value ? "=" + value : "");
}

// A tagged paragraph.
std::string Tagged(const std::string &tag, const std::string &text) {
  // The line after .TP is the tag, so `tag` must be a single line, with its markup and escapes
  // already in it. `text` is plain and is escaped here.
  return ".TP\n" + tag + "\n" + Roff(text) + "\n";
}

// A kind of run's usage: the options in bold with their values in italics,
// then its operands.
std::string Synopsis(unsigned run) {
  // .PP starts a paragraph for this run, and roff fills the lines that follow into it, so each
  // option and operand can stand on an output line of its own.
  std::string out = ".PP\n.B lobfetch\n";
  for (const UsageOption &option : UsageOptions(run)) {
    const OptionEntry &entry = *option.entry;
    std::string word = Bold(OptionName(entry));
    if (entry.value) word += " " + Italic(entry.value);
    // Optional ones stand in square brackets, as in "[-j N]"; the brackets stay outside the font
    // changes and so print in roman.
    out += (option.required ? word : "[" + word + "]") + "\n";
  }
  const std::string operands = RunOperands(run);
  // The operands are split at single spaces. The last word ends at the string's end, after which
  // `from` is one past the size and the loop stops.
  for (size_t from = 0; from <= operands.size();) {
    size_t end = operands.find(' ', from);
    if (end == std::string::npos) end = operands.size();
    const std::string word = operands.substr(from, end - from);
    // The brackets are taken off and put back outside the italics: "[CONDITION]" has 11
    // characters, so substr(1, 9) leaves "CONDITION".
    out += word[0] == '[' ? "[" + Italic(word.substr(1, word.size() - 2)) + "]\n"
                          : Italic(word) + "\n";
    from = end + 1;
  }
  return out;
}

// Entries come in the table's order, so moving one in Options.cpp moves it on the page too. The
// long `help` is used here, not the short text.
std::string OptionItems(HelpSection section) {
  std::string out = ".SS " + Roff(SectionTitle(section)) + "\n";
  for (const OptionEntry &entry : OptionTable())
    if (entry.section == section) out += Tagged(Spelling(entry), entry.help);
  return out;
}

// Which run a list of exit statuses is for.
enum class RunKind { Fetch, Export, Check, Verify };

// The statuses come from one macro list that holds a text for each kind of run. The `texts` array
// is indexed by the kind's number, so its order must stay that of RunKind: Fetch 0, Export 1,
// Check 2, Verify 3. An empty text leaves the status out for that kind.
std::string ExitStatuses(RunKind kind) {
  std::string out;
#define LOBFETCH_EXIT_ITEM(name, status, shown, brief, fetch, exported, check, verify) \
  {                                                                                  \
    const char *const texts[] = {fetch, exported, check, verify};                    \
    const char *text = texts[static_cast<int>(kind)];                                \
    if (*text) out += Tagged(Bold(shown), text);                                     \
  }
  // The list calls the macro once per status, and each call becomes a block of its own, so that
  // `texts` and `text` can be declared again every time.
  LOBFETCH_EXIT_STATUSES(LOBFETCH_EXIT_ITEM)
#undef LOBFETCH_EXIT_ITEM
  return out;
}

// Ends in the middle of a sentence: ManualPage adds the limit and the rest. MaxFileNameBytes is
// 200 less the 12 bytes of a temporary ending, so the page says "longer than 188 bytes".
constexpr char FileNamesHelp[] =
    "A file's name keeps, read in the database's encoding, the letters, digits and marks of "
    "every script, spaces inside it and the punctuation Windows allows; it writes as %XX of "
    "their bytes what Windows forbids, controls, format characters and other separators, "
    "'%', '~', '^' and '`', a leading '-', a leading or trailing space or '.', a Windows "
    "device name and the export's own files; an empty name is \"%\", and a name longer than ";

}  // namespace

// The page is built from top to bottom as one string. Requests are written as they are, and plain
// text goes through Roff; each piece must end in a newline before the next request, because roff
// knows a request only at the start of a line.
std::string ManualPage() {
  std::string out =
      ".TH LOBFETCH 1 \"\" \"lobfetch " LOBFETCH_VERSION "\" \"User Commands\"\n"
      // No hyphenation and a ragged right edge: names and options come out
      // whole, as typed.
      ".nh\n.ad l\n"
      ".SH NAME\n"
      "lobfetch \\- fetch long column values of a database, one or every row's, to files\n"
      ".SH SYNOPSIS\n";
  // One usage paragraph for each run in UsageRuns, in that order.
  for (unsigned run : UsageRuns) out += Synopsis(run);
  out += ".SH DESCRIPTION\n" + Roff(FetchSummary()) + "\n.PP\n" +
         Roff("An option with a value takes it as the next argument, and its long name also "
              "after '=' (--output=FILE). If the CONDITION of a single fetch selects more than "
              "one row, the first row's value is written and a line on standard error says "
              "so. A NULL value gives no bytes; a value with zero bytes inside comes out "
              "whole, byte for byte.") +
         "\n" + Tagged(Italic("DATABASE"), DatabaseHelp) +
         Tagged(Italic("TABLE") + ", " + Italic("COLUMN"), "joined into the statement as given") +
         Tagged(Italic("CONDITION"), "the SQL condition after \"where\", as given") +
         ".SH OPTIONS\n";
  // The sections are named one by one, so a new HelpSection has to be added here to reach the
  // page. Other is kept for last, outside this loop.
  for (HelpSection section : {HelpSection::Fetch, HelpSection::Export, HelpSection::Check,
                              HelpSection::Verify, HelpSection::Shared})
    out += OptionItems(section);
  // "--" is no entry of the option table, as ParseArguments handles it itself, so its item is
  // added by hand right behind the last section's.
  out += OptionItems(HelpSection::Other) +
         Tagged(Bold("--"), "ends the options, for a CONDITION starting with '-'") +
         ".SH FILE NAMES\n" +
         Roff(FileNamesHelp + std::to_string(MaxFileNameBytes) +
              " bytes (in UTF-8) is cut. Where two names would be equal with case ignored, "
              "as Windows ignores it, each ends in '~' and the first hex digits of its key's "
              "SHA-256.") +
         "\n.SH STOPPING\n" +
         Roff(std::string("A signal stops an export, a check or a verify, with its exit "
                          "status: ") +
              StopHelp + ". What is in flight is dropped; what is done stays done and listed.") +
         "\n.SH ENVIRONMENT\n" +
         Tagged(Bold("LOBFETCH_PASSWORD"), "the password of -u USER, as -u says") +
         ".SH FILES\n" + Roff(LoadingHelp) + "\n.SH EXIT STATUS\n" +
         ".SS A single fetch\n" + ExitStatuses(RunKind::Fetch) + ".SS An export\n" +
         ExitStatuses(RunKind::Export) + ".SS A check\n" + ExitStatuses(RunKind::Check) +
         ".SS A verify\n" + ExitStatuses(RunKind::Verify) + ".SH EXAMPLES\n";
  // .nf turns filling off, so an example of two lines keeps its line break, and .fi turns it on
  // again for the text that follows.
  for (const char *example :
       {"lobfetch -o large.bin demo.db documents body \"name = 'large-300000'\"",
        "export LOBFETCH_PASSWORD=...\nlobfetch -u APPUSER -o doc.pdf MYDB documents body \"id = 5\"",
        "lobfetch --check -k id -u APPUSER MYDB documents body",
        "lobfetch -d out -k id --name filename --fan-out MYDB documents body",
        "lobfetch --verify out"})
    out += ".PP\n.nf\n" + Roff(example) + "\n.fi\n";
  return out + ".SH SEE ALSO\n" +
         Roff("docs/lobfetch.md, installed with lobfetch: the manual in full, with the "
              "export's folder, resuming and checking an export without lobfetch.") +
         "\n";
}

// Sorts the option names by what their value is, then puts the lists into a fixed script. Only the
// exact value names "FILE" and "DIR" get file or folder completion; renaming a value in the table
// changes what is offered.
std::string BashCompletion() {
  std::string names, files, folders, others;
  for (const OptionEntry &entry : OptionTable()) {
    for (const char *name : {entry.shortName, entry.longName}) {
      if (!name) continue;
      names += (names.empty() ? "" : " ") + std::string(name);
      // A flag is offered as a name but joins no value list, since the word after it is not its
      // value.
      if (!entry.value) continue;
      std::string &kind = std::string(entry.value) == "FILE"  ? files
                          : std::string(entry.value) == "DIR" ? folders
                                                              : others;
      // '|' makes the list a pattern of the script's case statement, such as "-o|--output". Each
      // of the three lists needs at least one name, or its branch would have no pattern and bash
      // would reject the script.
      kind += (kind.empty() ? "" : "|") + std::string(name);
    }
  }
  // The names go into the script between single quotes and as bare case patterns, so an option
  // name must hold no quote, space or pattern character. When the value shares a word with its
  // option, as in --output=fi, the script completes "fi" alone and then puts "--output=" back
  // before each result, because the result replaces the whole word.
  return "# bash completion of lobfetch, made from its option table.\n"
         "_lobfetch() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev= prefix= i\n"
         "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  # --name=VALUE: bash makes '=' a word of its own where COMP_WORDBREAKS\n"
         "  # holds it, else the value is in the word.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
         "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  elif [[ $cur == --*=* ]]; then\n"
         "    prev=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
         "  fi\n"
         "  COMPREPLY=()\n"
         "  case $prev in\n"
         "    " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
         "    " + folders + ") COMPREPLY=($(compgen -d -- \"$cur\")) ;;\n"
         "    " + others + ") return 0 ;;\n"
         "    *)\n"
         "      for (( i = 1; i < COMP_CWORD; i++ )); do\n"
         "        [[ ${COMP_WORDS[i]} == -- ]] && break\n"
         "      done\n"
         "      # Options up to --, then operands: a database file, or --verify's DIR.\n"
         "      if [[ $cur == -* ]] && (( i == COMP_CWORD )); then\n"
         "        COMPREPLY=($(compgen -W '" + names + "' -- \"$cur\"))\n"
         "      else\n"
         "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      fi\n"
         "      return 0 ;;\n"
         "  esac\n"
         "  [[ -n $prefix ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
         "  return 0\n"
         "}\n"
         "complete -o filenames -F _lobfetch lobfetch\n";
}
