// One JSON object, as --json prints a run's summary: its members in the
// order given, on one line, in ASCII alone.
#ifndef LOBFETCH_TOOL_JSON_H
#define LOBFETCH_TOOL_JSON_H

#include <cstdint>
#include <string>
#include <string_view>

// `text` as a JSON string, quotes and all. Every character past ASCII is
// written \uXXXX (a pair of them past U+FFFF), and so is every control; a
// byte that starts no UTF-8 character is written \ufffd, so that any bytes
// give a string every parser takes.
std::string JsonString(std::string_view text);

class JsonObject {
 public:
  void Number(const char *key, uint64_t value);
  // With one decimal, as the summary shows seconds.
  void Seconds(const char *key, double value);
  void Boolean(const char *key, bool value);
  void Text(const char *key, std::string_view value);
  void Null(const char *key);
  // `value` when it is `known`, else null: a figure a stopped run never
  // came to count.
  void Number(const char *key, bool known, uint64_t value) {
    if (known)
      Number(key, value);
    else
      Null(key);
  }
  // The members of `other`, after these.
  void Append(const JsonObject &other);

  // The object: "{" the members "}".
  std::string Written() const;

 private:
  void Key(const char *key);
  std::string members_;
};

#endif  // LOBFETCH_TOOL_JSON_H
