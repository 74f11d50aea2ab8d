#include "Encoding.h"

#include <cstdlib>

#include "Text.h"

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
  const bool digits = lower.size() > 2 && lower.size() < 8 && lower.compare(0, 2, "cp") == 0 &&
                      lower.find_first_not_of("0123456789", 2) == std::string::npos;
  if (!digits) {
    *error = "--encoding takes utf-8 or a code page such as cp1252, not '" + name + "'";
    return false;
  }
  const unsigned codePage = static_cast<unsigned>(std::strtoul(lower.c_str() + 2, nullptr, 10));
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
