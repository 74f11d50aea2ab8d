#include "Encoding.h"

#include <cstdlib>
#include <string>

#include "Text.h"

namespace {

// The code page that `name` (in lower case) names in one of its usual
// forms: "cp1252", "cp-1252", "windows-1252" or "1252"; 0 for none.
unsigned CodePageNamed(const std::string &name) {
  std::string digits = name;
  for (const char *prefix : {"windows-", "cp-", "cp"})
    if (name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
      digits = name.substr(std::char_traits<char>::length(prefix));
      break;
    }
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
}

}  // namespace

TextEncoding::TextEncoding() : name_("utf-8") {}
TextEncoding::~TextEncoding() = default;

bool TextEncoding::Open(const std::string &name, std::string *error) {
  std::string lower;
  for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  name_ = lower;
  single_.clear();
  trails_.clear();
  if (lower == "utf-8" || lower == "utf8") {
    utf8_ = true;
    name_ = "utf-8";
    return true;
  }
  utf8_ = false;
  const unsigned codePage = CodePageNamed(lower);
  if (codePage == 0) {
    *error = "--encoding takes utf-8 or a code page such as cp1252 (1252, windows-1252), not '" +
             name + "'";
    return false;
  }
  // One name for each, whichever form it was given in.
  name_ = "cp" + std::to_string(codePage);
  if (codePage == 65001) {
    utf8_ = true;
    name_ = "utf-8";
    return true;
  }
  single_.assign(256, Invalid);
  trails_.resize(256);
  return ReadCodePage(codePage, this, error);
}

size_t TextEncoding::CharacterAt(std::string_view bytes, size_t at, char32_t *code) const {
  if (utf8_) return Utf8CharacterAt(bytes, at, code);
  const unsigned char first = static_cast<unsigned char>(bytes[at]);
  const char32_t c = single_[first];
  if (c == Invalid) return 0;
  if (c != Lead) {
    *code = c;
    return 1;
  }
  if (at + 1 >= bytes.size() || !trails_[first]) return 0;
  const char32_t pair = (*trails_[first])[static_cast<unsigned char>(bytes[at + 1])];
  if (pair == Invalid) return 0;
  *code = pair;
  return 2;
}
