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

// `units` UTF-16 units at `wide` in the ANSI code page, into `out` of `room`
// bytes (null: how many it takes), with no character made a '?' or a
// look-alike. The bytes written, or -1 when a character has no form there.
inline int AnsiOf(const wchar_t *wide, int units, char *out, int room) {
  if (units == 0) return 0;
  const UINT acp = GetACP();
  // UTF-8 and UTF-7 take no default character: nothing is lost there.
  const bool lossless = acp == CP_UTF8 || acp == CP_UTF7;
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(acp, lossless ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, out,
                                    room, nullptr, lossless ? nullptr : &lost);
  return n == 0 || lost ? -1 : n;
}

#endif  // LOBFETCH_TOOL_TEXT_WINDOWS_H
