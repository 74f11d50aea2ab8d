// lobfetch's run: the arguments, the libraries, then a single fetch written
// to standard output or a file, an export, its count, a check or a verify.
#include "Run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Encoding.h"
#include "ExitStatus.h"
#include "Files.h"
#include "Help.h"
#include "Libraries.h"
#include "Options.h"
#include "RunReport.h"
#include "check/Check.h"
#include "count/Count.h"
#include "database/Connection.h"
#include "database/Fetch.h"
#include "database/Statements.h"
#include "export/Export.h"
#include "export/Source.h"
#include "verify/Verify.h"

namespace {

// The value to standard output, or to `file` unless it is null: a new file
// that replaces FILE only once every byte of the value is on the disk.
bool WriteValue(const char *file, const Value &value, std::string *error) {
  if (!file) return WriteStandardOutput(value.bytes.get(), value.length, error);
  NewFileOptions options;
  options.replacing = true;
  options.durability = Durability::BeforeName;
  NewFile out;
  return out.Create(file, options, error) &&
         out.Write(value.bytes.get(), value.length, error) && out.Publish(error);
}

int RunFetch(const Libraries &libraries, const Options &o, const ConnectString &connect) {
  std::string error;
  Connection connection(libraries.client);
  if (!connection.Open(connect, &error)) return Fail(ExitCannotRun, error);

  Value value;
  const std::string table = SqlText(o.table), column = SqlText(o.column),
                    condition = o.condition ? SqlText(o.condition) : std::string();
  switch (FetchValue(libraries, connection.cursor(), table.c_str(), column.c_str(),
                     o.condition ? condition.c_str() : nullptr,
                     o.haveMaxLength ? &o.maxLength : nullptr, &value, &error)) {
    case Fetched::Done:
      break;
    case Fetched::Failed:  // the library's own message, in UTF-8
      SayLine(error.c_str(), false);
      return ExitFailed;
    case Fetched::LibraryOutOfMemory:
      return Fail(ExitFailed, "the library ran out of memory");
    case Fetched::NoMemory:
      return Fail(ExitCannotRun, error);
  }
  if (!WriteValue(o.output, value, &error)) return Fail(ExitCannotRun, error);
  if (value.severalRows)
    SayLine("the condition selects more than one row; the first row's value was written");
  return ExitDone;
}

// Whether each text the client reads has a form in its encoding: on Windows
// the ANSI code page, which may not hold every character of the UTF-8 they
// came in. They are put in it where they reach the client (SqlText, the
// connect string). False with the message naming the one that has none.
bool FitClient(const Options &o, std::string *error) {
  const struct {
    const char *text;
    const char *named;
  } texts[] = {{o.database, "DATABASE"}, {o.user, "USER"},         {o.table, "TABLE"},
               {o.column, "COLUMN"},     {o.keyColumn, "KEY"},     {o.nameColumn, "--name"},
               {o.condition, "CONDITION"}};
  for (const auto &t : texts) {
    std::string text;
    if (t.text && !ClientText(t.text, &text)) {
      *error = std::string(t.named) + " holds a character that the database client's " +
               ClientEncodingName() + " cannot hold";
      return false;
    }
  }
  return true;
}

}  // namespace

int RunLobfetch(int argc, const char *const *argv) {
  SetUpFiles();
  // In UTF-8 from here on, on every platform.
  const std::vector<std::string> arguments = ProgramArguments(argc, const_cast<char **>(argv));
  std::vector<const char *> args;
  for (const std::string &a : arguments) args.push_back(a.c_str());
  Options o;
  const std::string fault = ParseArguments(static_cast<int>(args.size()), args.data(), &o);
  if (!fault.empty()) return Fail(ExitCannotRun, fault + " (see --help)");
  if (o.help || o.version) {
    std::fputs(o.help ? HelpText().c_str() : "lobfetch " LOBFETCH_VERSION "\n", stdout);
    return ExitDone;
  }
  // A verify reads files alone: it needs no client, but to --reconcile.
  if (o.run == Runs::Verify && !o.reconcile) return RunVerify(o, nullptr);
  std::string error;
  ExportSource recorded;
  if (o.run == Runs::Export && !o.database) {
    if (!ReadRecordedSource(o.dir, &recorded, &error)) return Fail(ExitCannotRun, error);
    TakeRecordedSource(recorded, &o);
  }
  if (!FitClient(o, &error)) return Fail(ExitCannotRun, error);
  Libraries libraries;
  if (!LoadLibraries(&libraries, o.run != Runs::Fetch, &error)) return Fail(ExitCannotRun, error);
  // It connects once it has read DATABASE from DIR.
  if (o.run == Runs::Verify) return RunVerify(o, &libraries);
  // The password is asked for once, however many connections use it.
  ConnectString connect;
  if (!connect.Build(o.database, o.user, &error)) return Fail(ExitCannotRun, error);
  switch (o.run) {
    case Runs::Export: return RunExport(libraries, o, connect);
    case Runs::Check: return RunCheck(libraries, o, connect);
    case Runs::Count: return RunCount(libraries, o, connect);
    default: return RunFetch(libraries, o, connect);
  }
}
