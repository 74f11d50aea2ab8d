// Writes lobfetch's manual page and bash completion, for the build to
// install: make_manual MANUAL_PAGE COMPLETION.
#include <cstdio>
#include <string>
#include <utility>

#include "Manual.h"

namespace {

bool Write(const char *file, const std::string &text) {
  std::FILE *out = std::fopen(file, "wb");
  if (!out) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: make_manual MANUAL_PAGE COMPLETION\n", stderr);
    return 2;
  }
  for (const auto &[file, text] : {std::pair{argv[1], ManualPage()}, {argv[2], BashCompletion()}})
    if (!Write(file, text)) {
      std::fprintf(stderr, "make_manual: cannot write %s\n", file);
      return 1;
    }
  return 0;
}
