// The password prompt on Windows: the console with echo off.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Password.h"

const char EndOfInputKeys[] = "Ctrl-Z, Enter";

// A line that starts with Ctrl-Z ends the input, as it does for the C
// runtime's console reads.
Prompt AskPassword(const char *user, char *out, size_t size) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return Prompt::NoTerminal;
  // Echo off before the prompt, so that nothing typed after it shows.
  SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
  std::fprintf(stderr, "Password for %s: ", user);
  std::fflush(stderr);
  DWORD n = 0;
  const BOOL ok = ReadConsoleA(in, out, static_cast<DWORD>(size - 1), &n, nullptr);
  SetConsoleMode(in, mode);
  // Enter is not echoed either: the prompt's line ends here.
  std::fputc('\n', stderr);
  if (!ok || n == 0 || out[0] == '\x1a') {
    ClearSecret(out, size);
    return Prompt::Ended;
  }
  out[n] = '\0';
  out[std::strcspn(out, "\r\n")] = '\0';
  return Prompt::Typed;
}
