// Texts between lobfetch, the database and the file system. lobfetch keeps
// its own texts (arguments, paths, messages) in UTF-8; the client takes its
// texts in its own encoding (on Windows the ANSI code page, as every ANSI
// client does; natively the bytes as given); and a row's key or name is
// read in the database's encoding (--encoding) to name its file in the
// user's own letters. EncodingPosix.cpp (iconv) and EncodingWindows.cpp
// (MultiByteToWideChar) read code pages; Encoding.cpp does the rest.
#ifndef LOBFETCH_TOOL_ENCODING_H
#define LOBFETCH_TOOL_ENCODING_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The database's text encoding: UTF-8, or a code page of one or two bytes a
// character. Once opened it is read-only, so any thread may use it.
class TextEncoding {
 public:
  TextEncoding();
  ~TextEncoding();

  // Opens "utf-8" ("utf8") or code page N as "cpN", "cp-N", "windows-N" or
  // "N" (case ignored), which name() then gives as "utf-8" or "cpN". False
  // with the message in *error when the platform has no such code page, or
  // it takes more than two bytes for a character.
  bool Open(const std::string &name, std::string *error);
  const std::string &name() const { return name_; }

  // The character at `at` of `bytes`: how many bytes it takes, with its code
  // point in *code, or 0 when the bytes there are no character (one byte is
  // then to be taken as it is).
  size_t CharacterAt(std::string_view bytes, size_t at, char32_t *code) const;

  // A key's or a name's bytes as a person reads them, in one field of one
  // line of UTF-8: each character decoded, written as EscapeField (Text.h)
  // writes it, and each byte that is no character here, or not the form
  // the code page writes its character in, \xHH. A control's bytes are
  // \xHH too, so \xHH is always a byte of the database's. No two keys give
  // one field; in UTF-8 this is EscapeField.
  std::string Field(std::string_view bytes) const;
  // The bytes whose Field is `field`, into *bytes; false when no bytes
  // give it.
  bool FromField(std::string_view field, std::string *bytes) const;
  // A key or a name as a message shows it: Quoted(Field(bytes)).
  std::string Shown(std::string_view bytes) const;

 private:
  // The bytes the code page writes `code` in, at most two; 0 for none.
  size_t FormOf(char32_t code, unsigned char *bytes) const;
  void FindForms(unsigned codePage);

  std::string name_;
  bool utf8_ = true;
  // A code page's characters: each byte's, with Lead for a byte that starts
  // two, whose characters are then in trails_.
  static constexpr char32_t Invalid = 0xFFFFFFFF, Lead = 0xFFFFFFFE;
  std::vector<char32_t> single_;
  std::vector<std::unique_ptr<std::vector<char32_t>>> trails_;
  // Each character with the bytes it is written in (one byte: below 256;
  // two: lead << 8 | trail, with TwoBytes), by code.
  static constexpr uint32_t TwoBytes = 0x10000;
  std::vector<std::pair<char32_t, uint32_t>> forms_;
  friend bool ReadCodePage(unsigned codePage, TextEncoding *encoding, std::string *error);
};

// UTF-8, for what is read with no --encoding to tell.
const TextEncoding &Utf8Encoding();

// The encoding names are taken in when --encoding is not given: the ANSI
// code page on Windows, UTF-8 natively.
std::string DefaultEncodingName();

// For the platform file: fills the encoding's tables from code page
// `codePage`. False with the message when it cannot be read.
bool ReadCodePage(unsigned codePage, TextEncoding *encoding, std::string *error);
// For the platform file: the bytes code page `codePage` writes character
// `code` in, at most two, into `bytes`: how many, 0 when it has none. Asked
// only of a character that more than one form of the code page reads as.
size_t WrittenForm(unsigned codePage, char32_t code, unsigned char *bytes);

// `text` (UTF-8) in the client's encoding into *out. False when a
// character of it has no form there: never a '?' or a look-alike instead.
bool ClientText(const std::string &text, std::string *out);
// A text the client gave (its error messages) in UTF-8: on Windows read in
// the ANSI code page, as every ANSI client writes them; natively, and where
// a byte is no character of that code page, the bytes as given.
std::string TextFromClient(std::string_view text);
// What the client's code page is called in a message ("code page 1252").
std::string ClientEncodingName();

// The program's arguments, argv[0] first, in UTF-8: on Windows read again
// from the UTF-16 the system keeps (GetCommandLineW), so that no character
// has turned into a '?'.
std::vector<std::string> ProgramArguments(int argc, char **argv);

#endif  // LOBFETCH_TOOL_ENCODING_H
