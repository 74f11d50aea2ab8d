// A text on one line: the fields of an export's manifest.tsv and errors.tsv,
// and every key a message shows.
#ifndef LOBFETCH_TOOL_ESCAPE_H
#define LOBFETCH_TOOL_ESCAPE_H

#include <string>
#include <string_view>

// `text` with \, tab, newline and carriage return written \\, \t, \n, \r.
std::string EscapeField(std::string_view text);
// Undoes EscapeField; false on an escape it never writes.
bool UnescapeField(std::string_view field, std::string *text);

// A key as a message shows it: escaped, between single quotes.
std::string Shown(std::string_view key);

#endif  // LOBFETCH_TOOL_ESCAPE_H
