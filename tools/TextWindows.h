// lobfetch's texts at the edge of Windows' wide calls, for the *Windows.cpp
// files only: lobfetch keeps UTF-8, Windows takes UTF-16.
#ifndef LOBFETCH_TOOL_TEXT_WINDOWS_H
#define LOBFETCH_TOOL_TEXT_WINDOWS_H

#include <windows.h>

#include <string>

// UTF-8 to UTF-16, and back; a byte that is no UTF-8 becomes U+FFFD.
inline std::wstring Utf16(const std::string &text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

inline std::string Utf8(const wchar_t *text, size_t size) {
  if (size == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0,
                                    nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), &narrow[0], n, nullptr, nullptr);
  return narrow;
}

inline std::string Utf8(const std::wstring &text) { return Utf8(text.data(), text.size()); }

#endif  // LOBFETCH_TOOL_TEXT_WINDOWS_H
