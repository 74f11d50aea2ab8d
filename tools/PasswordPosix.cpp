// The password natively: LOBFETCH_PASSWORD's bytes as they are, or the
// terminal with echo off (termios).
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Password.h"

const char EndOfInputKeys[] = "Ctrl-D";

Prompt EnvironmentPassword(char *out, size_t size) {
  const char *text = std::getenv("LOBFETCH_PASSWORD");
  if (!text) return Prompt::NoTerminal;
  const size_t n = std::strlen(text);
  if (n >= size) return Prompt::Unfit;
  std::memcpy(out, text, n + 1);
  return Prompt::Typed;
}

// Reads byte by byte, so that no stdio buffer keeps a copy.
Prompt AskPassword(const char *user, char *out, size_t size) {
  if (!isatty(STDIN_FILENO)) return Prompt::NoTerminal;
  termios saved;
  const bool haveMode = tcgetattr(STDIN_FILENO, &saved) == 0;
  // Echo off before the prompt, so that nothing typed after it shows; the
  // newline that ends the line still shows, ending the prompt's line.
  if (haveMode) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::fprintf(stderr, "Password for %s: ", user);
  std::fflush(stderr);
  size_t n = 0;
  char c = 0;
  bool ended = false;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) {  // end of input (Ctrl-D) or a read fault
      ended = true;
      break;
    }
    if (c == '\n') break;
    if (n + 1 < size) out[n++] = c;
  }
  out[n] = '\0';
  if (n && out[n - 1] == '\r') out[--n] = '\0';
  if (haveMode) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // No newline was echoed: end the line here.
  if (ended || !haveMode) std::fputc('\n', stderr);
  ClearSecret(&c, 1);
  if (!ended) return Prompt::Typed;
  ClearSecret(out, size);
  return Prompt::Ended;
}
