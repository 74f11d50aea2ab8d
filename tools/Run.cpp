// lobfetch's run: the arguments, the libraries, then a single fetch written
// to standard output or a file, an export, a check or a verify.
#include "Run.h"

#include <cstdio>
#include <string>

#include "ExitStatus.h"
#include "Files.h"
#include "Help.h"
#include "Libraries.h"
#include "Options.h"
#include "RunReport.h"
#include "check/Check.h"
#include "database/Connection.h"
#include "database/Fetch.h"
#include "export/Export.h"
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
  switch (FetchValue(libraries, connection.cursor(), o.table, o.column, o.condition,
                     o.haveMaxLength ? &o.maxLength : nullptr, &value, &error)) {
    case Fetched::Done:
      break;
    case Fetched::Failed:  // the library's own message, as it gave it
      std::fprintf(stderr, "%s\n", error.c_str());
      return ExitFailed;
    case Fetched::LibraryOutOfMemory:
      return Fail(ExitFailed, "the library ran out of memory");
    case Fetched::NoMemory:
      return Fail(ExitCannotRun, error);
  }
  if (!WriteValue(o.output, value, &error)) return Fail(ExitCannotRun, error);
  return ExitDone;
}

}  // namespace

int RunLobfetch(int argc, const char *const *argv) {
  SetUpFiles();
  Options o;
  const std::string fault = ParseArguments(argc, argv, &o);
  if (!fault.empty()) return Fail(ExitCannotRun, fault + " (see --help)");
  if (o.help || o.version) {
    std::fputs(o.help ? HelpText().c_str() : "lobfetch " LOBFETCH_VERSION "\n", stdout);
    return ExitDone;
  }
  // A verify reads files alone: it needs no client.
  if (o.run == Runs::Verify) return RunVerify(o);
  std::string error;
  Libraries libraries;
  if (!LoadLibraries(&libraries, o.run != Runs::Fetch, &error)) return Fail(ExitCannotRun, error);
  // The password is asked for once, however many connections use it.
  ConnectString connect;
  if (!connect.Build(o.database, o.user, &error)) return Fail(ExitCannotRun, error);
  switch (o.run) {
    case Runs::Export: return RunExport(libraries, o, connect);
    case Runs::Check: return RunCheck(libraries, o, connect);
    default: return RunFetch(libraries, o, connect);
  }
}
