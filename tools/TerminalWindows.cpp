// The terminal on Windows: a console, which a handle of its own tells.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "Terminal.h"
#include "Text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

HANDLE StandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

void WriteStandardError(const char *text, size_t size) {
  DWORD mode = 0;
  if (!GetConsoleMode(StandardError(), &mode)) {
    std::fwrite(text, 1, size, stderr);
    return;
  }
  std::fflush(stderr);
  // UTF-8 where it is, the ANSI code page for a byte that is not.
  std::wstring wide;
  const std::string_view bytes(text, size);
  for (size_t at = 0; at < size;) {
    char32_t code;
    const size_t n = Utf8CharacterAt(bytes, at, &code);
    wchar_t units[2];
    int count = 0;
    if (n == 0) {
      count = MultiByteToWideChar(CP_ACP, 0, text + at, 1, units, 2);
      at += 1;
    } else if (code >= 0x10000) {
      units[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      units[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
      count = 2;
      at += n;
    } else {
      units[0] = static_cast<wchar_t>(code);
      count = 1;
      at += n;
    }
    wide.append(units, static_cast<size_t>(count > 0 ? count : 0));
  }
  DWORD written = 0;
  WriteConsoleW(StandardError(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StandardError(), &mode) != 0;
}

unsigned TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(StandardError(), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<unsigned>(columns);
  }
  return 80;
}

bool TerminalClearsLines() {
  DWORD mode = 0;
  if (!GetConsoleMode(StandardError(), &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Turned on where the console has it; one that refuses keeps its mode.
  if (!SetConsoleMode(StandardError(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  DWORD now = 0;
  return GetConsoleMode(StandardError(), &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
