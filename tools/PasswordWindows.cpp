// The password on Windows: LOBFETCH_PASSWORD or the console, read as UTF-16
// (GetEnvironmentVariableW, ReadConsoleW) and given to the client in the
// ANSI code page, never with a character changed for another.
#include <windows.h>

#include <cstring>
#include <string>

#include "Password.h"
#include "Terminal.h"
#include "TextWindows.h"

const char EndOfInputKeys[] = "Ctrl-Z, Enter";

namespace {

// `size` UTF-16 units at `wide` into `out` of `room` bytes in the ANSI code
// page, zero terminated; the wide text cleared either way.
Prompt ToClient(wchar_t *wide, size_t size, char *out, size_t room) {
  const int n = AnsiOf(wide, static_cast<int>(size), out, static_cast<int>(room - 1));
  ClearSecret(wide, size * sizeof *wide);
  if (n < 0) {
    ClearSecret(out, room);
    return Prompt::Unfit;
  }
  out[n] = '\0';
  return Prompt::Typed;
}

}  // namespace

Prompt EnvironmentPassword(char *out, size_t size) {
  wchar_t wide[1024];
  const DWORD n = GetEnvironmentVariableW(L"LOBFETCH_PASSWORD", wide, 1024);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return Prompt::NoTerminal;
  if (n >= 1024) return Prompt::Unfit;
  return ToClient(wide, n, out, size);
}

// A line that starts with Ctrl-Z ends the input, as it does for the C
// runtime's console reads.
Prompt AskPassword(const char *user, char *out, size_t size) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return Prompt::NoTerminal;
  // Echo off before the prompt, so that nothing typed after it shows.
  SetConsoleMode(in, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
  const std::string prompt = std::string("Password for ") + user + ": ";
  WriteStandardError(prompt.data(), prompt.size());
  wchar_t wide[1024];
  DWORD n = 0;
  const BOOL ok = ReadConsoleW(in, wide, 1023, &n, nullptr);
  SetConsoleMode(in, mode);
  // Enter is not echoed either: the prompt's line ends here.
  WriteStandardError("\n", 1);
  if (!ok || n == 0 || wide[0] == 0x1a) {
    ClearSecret(wide, sizeof wide);
    ClearSecret(out, size);
    return Prompt::Ended;
  }
  size_t length = 0;
  while (length < n && wide[length] != L'\r' && wide[length] != L'\n') ++length;
  const Prompt got = ToClient(wide, length, out, size);
  ClearSecret(wide, sizeof wide);
  return got;
}
