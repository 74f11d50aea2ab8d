// Ctrl-C during an export: noted, so that the run stops taking rows and
// ends cleanly instead of dying with files half written. InterruptPosix.cpp
// catches the signal, InterruptWindows.cpp the console's event.
#ifndef LOBFETCH_TOOL_INTERRUPT_H
#define LOBFETCH_TOOL_INTERRUPT_H

// From now on SIGINT (on Windows the console's Ctrl-C and Ctrl-Break) only
// sets the flag Interrupted reads.
void CatchInterrupt();
bool Interrupted();

#endif  // LOBFETCH_TOOL_INTERRUPT_H
