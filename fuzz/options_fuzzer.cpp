// Fuzzes lobfetch's option parser over any argv: the input split on zero
// bytes into the arguments after argv[0], at most MaxArguments of them.
//
// ParseArguments either refuses, with a message, or gives --help, --version
// or one kind of run with all that run needs and nothing another kind takes;
// every text it keeps points into argv.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "Limits.h"
#include "Options.h"
#include "export/NameRules.h"

namespace {

constexpr size_t MaxArguments = 64;

// Whether `text` is null or points into one of the arguments, their zero
// bytes included (an empty value after '=' is the argument's end).
bool InArguments(const char *text, const std::vector<std::string> &args) {
  if (!text) return true;
  for (const std::string &arg : args)
    if (text >= arg.c_str() && text <= arg.c_str() + arg.size()) return true;
  return false;
}

void CheckRun(const Options &o) {
  const unsigned run = o.run;
  CHECK(run == Runs::Fetch || run == Runs::Export || run == Runs::Check || run == Runs::Verify ||
        run == Runs::Count);
  CHECK(o.jobs >= 1 && o.jobs <= MaxJobs);
  // --resume -d DIR alone: the source comes from DIR's record.
  const bool fromRecord = run == Runs::Export && o.resume && !o.database;
  if (run == Runs::Verify) {
    CHECK(!o.database && !o.table && !o.column && !o.condition && !o.user);
  } else if (fromRecord) {
    CHECK(!o.table && !o.column && !o.condition);
  } else {
    CHECK(o.database && o.table && o.column);
  }
  CHECK(run != Runs::Fetch || o.condition);
  CHECK(run != Runs::Check || o.keyColumn || o.condition);
  CHECK((run == Runs::Export || run == Runs::Verify) == (o.dir != nullptr));
  CHECK(run != Runs::Export || fromRecord || o.keyColumn);
  CHECK(run != Runs::Count || (o.keyColumn && !o.dir && o.jobs == 1 && !o.json));
  // What goes only with another kind of run is refused, never kept.
  CHECK(run == Runs::Fetch || (!o.output && !o.haveMaxLength));
  CHECK(run == Runs::Export || (!o.fanOut && !o.resume && !o.noSync));
  // --count names files as -d would.
  CHECK(run == Runs::Export || run == Runs::Count || (!o.nameColumn && o.suffix.empty()));
  CHECK(run == Runs::Export || run == Runs::Check || run == Runs::Count || !o.keyColumn);
  CHECK(run != Runs::Check || !o.verify);
  CHECK(run == Runs::Export || run == Runs::Check || run == Runs::Count || !o.encoding);
  CHECK(SuffixProblem(o.suffix).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> args{"lobfetch"};
  for (std::string_view piece : Split({reinterpret_cast<const char *>(data), size}, '\0')) {
    if (args.size() > MaxArguments) break;
    args.emplace_back(piece);
  }
  // No input is no argument, not one empty one.
  if (size == 0) args.resize(1);
  std::vector<const char *> argv;
  for (const std::string &arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  Options o;
  const std::string fault = ParseArguments(static_cast<int>(args.size()), argv.data(), &o);
  for (const char *text : {o.user, o.database, o.table, o.column, o.condition, o.output, o.dir,
                           o.keyColumn, o.nameColumn})
    CHECK(InArguments(text, args));
  if (!fault.empty()) {
    // One line, but for what it quotes of the arguments, which the message
    // shows escaped.
    bool argumentLines = false;
    for (const std::string &arg : args) argumentLines = argumentLines || arg.find('\n') != arg.npos;
    CHECK(argumentLines || fault.find('\n') == fault.npos);
    return 0;
  }
  if (!o.help && !o.version) CheckRun(o);
  return 0;
}
