#include "Json.h"

#include <cmath>
#include <cstdio>

#include "Text.h"

namespace {

void AppendEscape(unsigned code, std::string *out) {
  *out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    *out += HexDigit(code >> shift & 0xF, HexCase::Lower);
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else {
      char32_t code = 0;
      const size_t n = Utf8CharacterAt(text, i, &code);
      if (n == 0) {
        AppendEscape(0xFFFD, &out);
        ++i;
        continue;
      }
      if (code >= 0x10000) {
        code -= 0x10000;
        AppendEscape(0xD800 + static_cast<unsigned>(code >> 10), &out);
        AppendEscape(0xDC00 + static_cast<unsigned>(code & 0x3FF), &out);
      } else {
        AppendEscape(static_cast<unsigned>(code), &out);
      }
      i += n;
    }
  }
  return out + "\"";
}

void JsonObject::Key(const char *key) {
  if (!members_.empty()) members_ += ", ";
  members_ += JsonString(key) + ": ";
}

void JsonObject::Number(const char *key, uint64_t value) {
  Key(key);
  members_ += std::to_string(value);
}

void JsonObject::Seconds(const char *key, double value) {
  Key(key);
  char text[40];
  std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) && value > 0 ? value : 0.0);
  members_ += text;
}

void JsonObject::Boolean(const char *key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
}

void JsonObject::Text(const char *key, std::string_view value) {
  Key(key);
  members_ += JsonString(value);
}

void JsonObject::Null(const char *key) {
  Key(key);
  members_ += "null";
}

void JsonObject::Append(const JsonObject &other) {
  if (!members_.empty() && !other.members_.empty()) members_ += ", ";
  members_ += other.members_;
}

std::string JsonObject::Written() const { return "{" + members_ + "}"; }
