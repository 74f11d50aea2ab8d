// The terminal natively: isatty.
#include <unistd.h>

#include "Terminal.h"

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
