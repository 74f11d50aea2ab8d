#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "Password.h"

// Reads byte by byte, so that no stdio buffer keeps a copy.
bool AskPassword(const char *user, char *out, size_t size) {
  if (!isatty(STDIN_FILENO)) return false;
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
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
    if (n + 1 < size) out[n++] = c;
  out[n] = '\0';
  if (n && out[n - 1] == '\r') out[--n] = '\0';
  if (haveMode) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  } else {
    std::fputc('\n', stderr);
  }
  Clear(&c, 1);
  return true;
}
