// DIR/runs.tsv, the record of an export's runs: one line a run, in the
// order they started, each its CONDITION, when it started and ended, the
// rows it selected, exported, skipped and failed, and how it ended. A run's
// line is written before its first value and again at its end, so that a
// run that was killed still names its CONDITION: the parts an export is
// made of, which a --verify names and checks against the database.
#ifndef LOBFETCH_TOOL_EXPORT_RUNS_H
#define LOBFETCH_TOOL_EXPORT_RUNS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"

constexpr char RunsHeader[] =
    "started\tended\tcondition\tselected\texported\tskipped\tfailed\toutcome\n";

// How a run's line says it has not ended: it runs, or it was killed.
constexpr char UnfinishedOutcome[] = "unfinished";

struct RunRecord {
  std::string started, ended;  // UTC, ISO 8601 ("2027-01-02T03:04:05Z"); ended "" until then
  std::optional<std::string> condition;  // none: every row of TABLE
  uint64_t selected = 0, exported = 0, skipped = 0, failed = 0;
  // "done", "failed rows", "stopped" (a failure stopped it), "interrupted"
  // or "stopped by SIGTERM" and the like, or UnfinishedOutcome.
  std::string outcome = UnfinishedOutcome;
};

// The time now, as RunRecord keeps it.
std::string UtcNow();

// runs.tsv as it was read, as strictly as a run writes it: a line that does
// not hold is named and left out of runs(), its bytes kept, so that each
// run keeps its number (its line's, the header being line 1, less one).
class RunLog {
 public:
  // Reads DIR/runs.tsv; none when it is missing. False with the message
  // when it cannot be read, is no regular file or has no header.
  bool Read(const Folder &dir, std::string *error);

  // The runs read, each with its number.
  const std::vector<std::pair<uint32_t, RunRecord>> &runs() const { return runs_; }
  // The run numbered `number`, or null when none holds.
  const RunRecord *Find(uint32_t number) const;
  // The number the next run takes.
  uint32_t next() const { return next_; }
  // The lines that no run writes, "runs.tsv line N does not parse".
  const std::vector<std::string> &problems() const { return problems_; }

  // Writes DIR/runs.tsv anew in one step: what was read, and `run`'s line
  // as run next().
  bool Write(const Folder &dir, const RunRecord &run, Durability durability,
             std::string *error) const;

 private:
  std::string text_;  // the lines read, the header included
  std::vector<std::pair<uint32_t, RunRecord>> runs_;
  std::vector<std::string> problems_;
  uint32_t next_ = 1;
};

// A run's line, with its newline.
std::string RunLine(const RunRecord &run);
// Reads a run's line, without its newline; false when no run writes it.
bool ParseRunLine(std::string_view line, RunRecord *run);

// How a message names a part: "CONDITION 'id > 100'", or "every row".
std::string PartShown(const std::optional<std::string> &condition);

#endif  // LOBFETCH_TOOL_EXPORT_RUNS_H
