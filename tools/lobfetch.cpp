// lobfetch: connects with the database client's sqlcnc, fetches one long
// column value of one row through lobFetch.dll (liblobFetch.so natively),
// loaded the way a host loads it, and writes its bytes to standard output
// or a file.
#include <cstdio>
#include <new>
#include <string>

#include "Export.h"
#include "Fetch.h"
#include "Libraries.h"
#include "Options.h"
#include "Output.h"

namespace {

constexpr int ExitDone = 0;
constexpr int ExitFetchFailed = 1;  // the library reported a failure
constexpr int ExitUsage = 2;        // bad input or a local problem

// One line on standard error and the exit status for it.
int Fail(int status, const std::string &message) {
  std::fprintf(stderr, "lobfetch: %s\n", message.c_str());
  return status;
}

// Opens `connection` with the connect string of `o`, which is cleared as
// soon as the client has it.
bool Connect(Connection *connection, const Options &o, std::string *error) {
  ConnectString connect;
  return connect.Build(o, error) && connection->Open(connect, error);
}

int Run(int argc, char **argv) {
  Options o;
  const std::string fault = ParseArguments(argc, argv, o);
  if (!fault.empty()) return Fail(ExitUsage, fault + " (see --help)");
  if (o.help) {
    PrintHelp();
    return ExitDone;
  }

  std::string error;
  Libraries libraries;
  if (!LoadLibraries(&libraries, o.dir != nullptr, &error)) return Fail(ExitUsage, error);
  if (o.dir) return RunExport(libraries, o);

  Connection connection(libraries.client);
  if (!Connect(&connection, o, &error)) return Fail(ExitUsage, error);

  Value value;
  switch (FetchValue(libraries, connection.cursor(), o, &value, &error)) {
    case Fetched::Done:
      break;
    case Fetched::Failed:  // the library's own message, as it gave it
      std::fprintf(stderr, "%s\n", error.c_str());
      return ExitFetchFailed;
    case Fetched::LibraryOutOfMemory:
      return Fail(ExitFetchFailed, "the library ran out of memory");
    case Fetched::NoMemory:
      return Fail(ExitUsage, error);
  }

  if (!WriteValue(o.output, value.bytes.get(), value.length, &error))
    return Fail(ExitUsage, error);
  return ExitDone;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc &) {
    return Fail(ExitUsage, "out of memory");
  }
}
