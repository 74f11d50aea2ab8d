// lobfetch: fetches one long column value of one row through lobFetch.dll
// (liblobFetch.so natively), loaded as a host loads it, to standard output
// or a file; or, with -d, every row's value to a file of its own (Run.h).
#include <cstdio>
#include <new>

#include "ExitStatus.h"
#include "Run.h"
#include "RunReport.h"

int main(int argc, char **argv) {
  try {
    return RunLobfetch(argc, argv);
  } catch (const std::bad_alloc &) {
    SayLine("out of memory");
    return ExitCannotRun;
  }
}
