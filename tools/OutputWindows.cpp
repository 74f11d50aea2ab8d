// On Windows: the new file made with CreateFile CREATE_NEW beside FILE, and
// put in FILE's place with MoveFileEx, which replaces it in one step.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Output.h"

namespace {

// "Windows error N: the system's text for it".
std::string WindowsError(DWORD code) {
  char text[512] = {};
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, text, sizeof text, nullptr);
  std::string said(text, n);
  while (!said.empty() && (said.back() == '.' || isspace(static_cast<unsigned char>(said.back()))))
    said.pop_back();
  return "Windows error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}

bool Fault(const char *file, DWORD code, std::string *error) {
  *error = std::string("cannot write '") + file + "': " + WindowsError(code);
  return false;
}

// False with the last error set on a fault.
bool WriteAll(HANDLE out, const char *data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(out, data, chunk, &n, nullptr)) return false;
    data += n;
    size -= n;
  }
  return true;
}

// A device (NUL, CON) or a pipe: nothing a new file could keep.
bool IsDevice(const char *file) {
  HANDLE h = CreateFileA(file, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(h) != FILE_TYPE_DISK;
  CloseHandle(h);
  return device;
}

bool WriteTo(HANDLE out, const char *file, const char *data, size_t size,
             std::string *error) {
  const bool written = WriteAll(out, data, size);
  const DWORD code = GetLastError();
  CloseHandle(out);
  return written || Fault(file, code, error);
}

// A new file "FOLDER\.NAME.XXXXXXXX" beside `file`, made only if no file has
// that name yet; its name in *name.
HANDLE CreateBeside(const std::string &file, std::string *name) {
  const size_t cut = file.find_last_of("\\/:") + 1;  // 0 without a folder
  DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    seed = seed * 1103515245u + 12345u;
    snprintf(suffix, sizeof suffix, ".%08lx", static_cast<unsigned long>(seed));
    *name = file.substr(0, cut) + "." + file.substr(cut) + suffix;
    HANDLE h = CreateFileA(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool WriteValue(const char *file, const char *data, size_t size,
                std::string *error) {
  if (!file) {
    // Written as bytes, with no CR added and no end of file at byte 26.
    if (WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data, size)) return true;
    *error = "cannot write to standard output: " + WindowsError(GetLastError());
    return false;
  }
  if (IsDevice(file)) {
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Fault(file, GetLastError(), error);
    return WriteTo(out, file, data, size, error);
  }

  std::string temporary;
  HANDLE out = CreateBeside(file, &temporary);
  if (out == INVALID_HANDLE_VALUE) return Fault(file, GetLastError(), error);
  // Every byte on the disk before the move, so that FILE never names a file
  // shorter than the value.
  bool ok = WriteAll(out, data, size) && FlushFileBuffers(out);
  DWORD code = GetLastError();
  if (!CloseHandle(out) && ok) {
    ok = false;
    code = GetLastError();
  }
  if (ok && !MoveFileExA(temporary.c_str(), file,
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    code = GetLastError();
  }
  if (ok) return true;
  DeleteFileA(temporary.c_str());
  return Fault(file, code, error);
}
