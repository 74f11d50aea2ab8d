/*
 * Turns runs into lines of runs.tsv and back, and carries the file's text from reading to writing.
 * RunLog::Read checks the header, hands each line to ParseRunLine and stores the runs that hold,
 * while the raw text stays in text_. Write puts one new line after that text, so Read has to come
 * first, or the earlier runs would be lost.
 */
#include "export/Runs.h"

#include <ctime>

#include "Text.h"
#include "export/Manifest.h"
#include "export/NameRules.h"

namespace {

// A runs.tsv past this is none that runs write: some 100 bytes a run.
constexpr size_t MaxRunsBytes = 16u << 20;

std::string LineName(uint32_t line) {
  return std::string(RunsName) + " line " + std::to_string(line);
}

// "2027-01-02T03:04:05Z", digits where UtcNow writes them.
bool IsTime(std::string_view text) {
  constexpr std::string_view Form = "0000-00-00T00:00:00Z";
  if (text.size() != Form.size()) return false;
  // A '0' in Form stands for any digit, and every other character for itself.
  for (size_t i = 0; i < Form.size(); ++i)
    if (Form[i] == '0' ? text[i] < '0' || text[i] > '9' : text[i] != Form[i]) return false;
  return true;
}

}  // namespace

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm *utc = std::gmtime(&now);
  char text[32] = "";
  if (utc) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string RunLine(const RunRecord &r) {
  return r.started + '\t' + r.ended + '\t' +
         (r.condition ? EscapeField(*r.condition) : std::string(NullKeyField)) + '\t' +
         std::to_string(r.selected) + '\t' + std::to_string(r.exported) + '\t' +
         std::to_string(r.skipped) + '\t' + std::to_string(r.failed) + '\t' +
         EscapeField(r.outcome) + '\n';
}

// *r is filled field by field during the checks, so its content counts only when the result is
// true.
bool ParseRunLine(std::string_view line, RunRecord *r) {
  std::string_view fields[8];
  if (SplitFields(line, fields, 8) != 8) return false;
  r->started = std::string(fields[0]);
  r->ended = std::string(fields[1]);
  std::string condition;
  if (fields[2] == NullKeyField)
    r->condition.reset();
  else if (UnescapeField(fields[2], &condition))
    r->condition = condition;
  else
    return false;
  // An end time and the unfinished outcome exclude each other: an empty ended with "done" is
  // refused, and so is a set one with "unfinished".
  return IsTime(r->started) && (r->ended.empty() || IsTime(r->ended)) &&
         ParseCount(fields[3], 19, &r->selected) && ParseCount(fields[4], 19, &r->exported) &&
         ParseCount(fields[5], 19, &r->skipped) && ParseCount(fields[6], 19, &r->failed) &&
         UnescapeField(fields[7], &r->outcome) && !r->outcome.empty() &&
         r->ended.empty() == (r->outcome == UnfinishedOutcome);
}

bool RunLog::Read(const Folder &dir, std::string *error) {
  uint64_t size;
  const EntryKind kind = dir.Look(RunsName, &size);
  if (kind == EntryKind::Missing) return true;
  if (kind != EntryKind::File) {
    *error = NotRegularFile(dir.PathOf(RunsName));
    return false;
  }
  InputFile in;
  if (!in.Open(dir, RunsName, error)) return false;
  std::string text;
  if (!in.ReadAll(MaxRunsBytes, &text, error)) return false;
  if (text.size() > MaxRunsBytes) {
    *error = "'" + dir.PathOf(RunsName) + "' is larger than any export's runs";
    return false;
  }
  if (text.compare(0, sizeof RunsHeader - 1, RunsHeader) != 0) {
    *error = "'" + dir.PathOf(RunsName) + "' is not as an export writes it: its first line is "
             "not the header";
    return false;
  }
  uint32_t line = 2;
  size_t at = sizeof RunsHeader - 1;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++line) {
    RunRecord run;
    if (ParseRunLine(std::string_view(text).substr(at, end - at), &run))
      runs_.emplace_back(line - 1, std::move(run));
    else
      problems_.push_back(LineName(line) + " does not parse");
  }
  // A last line without its newline is no run's: runs.tsv is written whole.
  if (at != text.size()) {
    problems_.push_back(LineName(line) + " does not parse");
    // The fragment is cut off so that the line Write appends starts after a newline; the next run
    // takes the fragment's number.
    text.resize(at);
  }
  text_ = std::move(text);
  next_ = line - 1;
  return true;
}

const RunRecord *RunLog::Find(uint32_t number) const {
  // Numbers have gaps where lines did not parse, so they cannot serve as indexes into runs_.
  for (const auto &r : runs_)
    if (r.first == number) return &r.second;
  return nullptr;
}

// text_ and next_ stay as read, so a second call on the same log replaces the first call's line
// instead of adding another.
bool RunLog::Write(const Folder &dir, const RunRecord &run, Durability durability,
                   std::string *error) const {
  return WriteNew(dir, RunsName, durability,
                  [&](std::string &text, auto &) {
                    text = text_.empty() ? std::string(RunsHeader) : text_;
                    text += RunLine(run);
                  },
                  error);
}

std::string PartShown(const std::optional<std::string> &condition) {
  return condition ? "CONDITION " + Shown(*condition) : "every row";
}
