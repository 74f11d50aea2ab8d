// Texts on one line: the fields of an export's manifest.tsv and errors.tsv,
// every key a message shows, and a list in a message.
#ifndef LOBFETCH_TOOL_TEXT_H
#define LOBFETCH_TOOL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

// `text` with \, tab, newline and carriage return written \\, \t, \n, \r.
std::string EscapeField(std::string_view text);
// Undoes EscapeField; false on an escape it never writes.
bool UnescapeField(std::string_view field, std::string *text);

// A key as a message shows it: escaped, between single quotes.
std::string Shown(std::string_view key);

// "a", "a or b", "a, b or c".
std::string Either(const std::vector<std::string> &items);

#endif  // LOBFETCH_TOOL_TEXT_H
