// The password for -u: from LOBFETCH_PASSWORD, typed at the terminal with
// echo off, or none; in the client's encoding (on Windows the ANSI code
// page). It is never printed, and every copy of it is cleared.
#ifndef LOBFETCH_TOOL_PASSWORD_H
#define LOBFETCH_TOOL_PASSWORD_H

#include <cstddef>
#include <string>

// Overwrites `size` bytes with zeros through a volatile pointer, so that the
// compiler keeps the stores although the memory is not read again.
inline void ClearSecret(void *data, size_t size) {
  volatile char *p = static_cast<char *>(data);
  while (size--) *p++ = 0;
}

// What came of asking the environment or the terminal for the password.
enum class Prompt {
  Typed,       // the password is in `out`
  NoTerminal,  // no password there: nothing was asked
  Ended,       // the input ended before a line did
  Unfit        // it holds a character the client's encoding cannot hold,
               // or is longer than `out`
};

// Asks for USER's password on the terminal with echo off and puts it, zero
// terminated and without its line end, in `out` of `size` bytes. Ends the
// prompt's line on standard error. Unless Typed, `out` holds zeros.
Prompt AskPassword(const char *user, char *out, size_t size);

// LOBFETCH_PASSWORD into `out` of `size` bytes, zero terminated: Typed, or
// NoTerminal when it is not set. Unless Typed, `out` holds zeros.
Prompt EnvironmentPassword(char *out, size_t size);

// The keys that end the input at the prompt on this platform, for --help.
extern const char EndOfInputKeys[];

// The password in use: null for none. It is held here and cleared when this
// goes.
class Password {
 public:
  Password() = default;
  Password(const Password &) = delete;
  Password &operator=(const Password &) = delete;
  ~Password() { ClearSecret(text_, sizeof text_); }

  // LOBFETCH_PASSWORD when it is set, else the one typed when standard
  // input is a terminal, else none. False with the message in *error when
  // the input ended at the prompt or the password cannot go to the client.
  bool Take(const char *user, std::string *error) {
    Prompt got = EnvironmentPassword(text_, sizeof text_);
    const char *from = "LOBFETCH_PASSWORD";
    if (got == Prompt::NoTerminal) {
      got = AskPassword(user, text_, sizeof text_);
      from = "the password typed";
    }
    have_ = got == Prompt::Typed;
    switch (got) {
      case Prompt::Typed:
      case Prompt::NoTerminal: return true;
      case Prompt::Ended:
        *error = std::string("no password for ") + user + ": the input ended at the prompt";
        return false;
      case Prompt::Unfit:
        *error = std::string(from) + " is too long, or holds a character that the database " +
                 "client's encoding cannot hold";
        return false;
    }
    return false;
  }

  const char *text() const { return have_ ? text_ : nullptr; }

 private:
  char text_[1024] = {};
  bool have_ = false;
};

#endif  // LOBFETCH_TOOL_PASSWORD_H
