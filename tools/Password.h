// The password for -u: from LOBFETCH_PASSWORD, typed at the terminal with
// echo off, or none. It is never printed, and a typed one is cleared.
#ifndef LOBFETCH_TOOL_PASSWORD_H
#define LOBFETCH_TOOL_PASSWORD_H

#include <cstddef>
#include <cstdlib>

// Overwrites `size` bytes with zeros through a volatile pointer, so that the
// compiler keeps the stores although the memory is not read again.
inline void ClearSecret(char *data, size_t size) {
  volatile char *p = data;
  while (size--) *p++ = 0;
}

enum class Prompt {
  Typed,       // a line was read
  NoTerminal,  // standard input is no terminal: nothing was asked
  Ended        // the input ended before a line did
};

// Asks for USER's password on the terminal with echo off and puts it, zero
// terminated and without its line end, in `out` of `size` bytes. Ends the
// prompt's line on standard error. When the input ends first, `out` holds
// zeros.
Prompt AskPassword(const char *user, char *out, size_t size);

// The keys that end the input at the prompt on this platform, for --help.
extern const char EndOfInputKeys[];

// The password in use: null for none. A typed one is held here and cleared
// when this goes.
class Password {
 public:
  Password() = default;
  Password(const Password &) = delete;
  Password &operator=(const Password &) = delete;
  ~Password() { ClearSecret(typed_, sizeof typed_); }

  // LOBFETCH_PASSWORD when it is set, else the one typed when standard
  // input is a terminal, else none. False when the input ended at the
  // prompt.
  bool Take(const char *user) {
    text_ = std::getenv("LOBFETCH_PASSWORD");
    if (text_) return true;
    switch (AskPassword(user, typed_, sizeof typed_)) {
      case Prompt::Typed:
        text_ = typed_;
        return true;
      case Prompt::NoTerminal:
        return true;
      case Prompt::Ended:
        break;
    }
    return false;
  }

  const char *text() const { return text_; }

 private:
  const char *text_ = nullptr;
  char typed_[256] = {};
};

#endif  // LOBFETCH_TOOL_PASSWORD_H
