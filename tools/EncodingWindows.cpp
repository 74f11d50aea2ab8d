// Code pages on Windows through MultiByteToWideChar; the client takes the
// ANSI code page (GetACP), with no character ever made a '?' or a look-alike.
#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "Encoding.h"
#include "TextWindows.h"

namespace {

// The code point of `n` UTF-16 units, or Invalid for no single character.
char32_t CodeOf(const wchar_t *units, int n) {
  // A lone surrogate is half a character, so it is refused here.
  if (n == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) return units[0];
  // A high half must come before a low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  if (n == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
      units[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
  // The value of TextEncoding::Invalid, written out because that constant is private and only the
  // friend ReadCodePage may name it.
  return 0xFFFFFFFF;
}

// The character of `size` bytes in `codePage`, or Invalid.
char32_t Convert(unsigned codePage, const char *bytes, int size) {
  wchar_t units[4];
  // MB_ERR_INVALID_CHARS makes bad bytes fail with 0 rather than turn into a replacement
  // character; more than four units fail too.
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, units, 4);
  return n > 0 ? CodeOf(units, n) : 0xFFFFFFFF;
}

}  // namespace

// Needs single_ and trails_ at 256 entries already. Both refusals come before the first write, so
// on false the tables are untouched.
bool ReadCodePage(unsigned codePage, TextEncoding *encoding, std::string *error) {
  CPINFO info;
  if (!IsValidCodePage(codePage) || !GetCPInfo(codePage, &info)) {
    *error = "--encoding: this system knows no code page " + std::to_string(codePage);
    return false;
  }
  if (info.MaxCharSize > 2) {
    *error = "--encoding: code page " + std::to_string(codePage) +
             " takes more than two bytes for a character";
    return false;
  }
  for (unsigned b = 0; b < 256; ++b) {
    const char first = static_cast<char>(b);
    // The system's word decides which bytes lead a pair; a byte that is no lead is converted
    // alone, and Invalid is stored if that fails.
    if (!IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b))) {
      encoding->single_[b] = Convert(codePage, &first, 1);
      continue;
    }
    encoding->single_[b] = TextEncoding::Lead;
    encoding->trails_[b].reset(new std::vector<char32_t>(256, TextEncoding::Invalid));
    for (unsigned t = 0; t < 256; ++t) {
      const char pair[2] = {first, static_cast<char>(t)};
      (*encoding->trails_[b])[t] = Convert(codePage, pair, 2);
    }
  }
  return true;
}

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  int count = 0;
  // The pointers and their strings share one block, so a single LocalFree releases both, after the
  // loop has copied them.
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

std::string DefaultEncodingName() {
  const UINT acp = GetACP();
  // Both results are spellings that TextEncoding::Open takes: 65001 gives "utf-8", 1252 gives
  // "cp1252".
  return acp == CP_UTF8 ? std::string("utf-8") : "cp" + std::to_string(acp);
}

bool ClientText(const std::string &text, std::string *out) {
  out->clear();
  if (text.empty()) return true;
  const std::wstring wide = Utf16(text);
  const int units = static_cast<int>(wide.size());
  // This first pass, with no buffer, only measures; a negative count means refusal and leaves *out
  // empty. The second pass must fill exactly the n bytes measured.
  const int n = AnsiOf(wide.data(), units, nullptr, 0);
  if (n < 0) return false;
  out->assign(static_cast<size_t>(n), '\0');
  return AnsiOf(wide.data(), units, &(*out)[0], n) == n;
}

std::string TextFromClient(std::string_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // One invalid byte makes the whole text fail, and it is then returned unchanged rather than half
  // converted.
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return std::string(text);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], n);
  return Utf8(wide);
}

std::string ClientEncodingName() { return "code page " + std::to_string(GetACP()); }

size_t WrittenForm(unsigned codePage, char32_t code, unsigned char *bytes) {
  wchar_t units[2];
  int count = 1;
  // The reverse of CodeOf: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and lower
  // ten DE00.
  if (code >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(code);
  }
  char out[4];
  BOOL defaulted = FALSE;
  // WC_NO_BEST_FIT_CHARS rules out look-alikes, and defaulted reports a default character put in
  // for a missing one; either way the answer is 0.
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units, count, out, sizeof out,
                                    nullptr, &defaulted);
  if (n <= 0 || n > 2 || defaulted) return 0;
  std::memcpy(bytes, out, static_cast<size_t>(n));
  return static_cast<size_t>(n);
}
