// The terminal's settings as the program found them. The keyboard and the
// full-screen UI both change the modes of the same terminal; whichever lets
// go last puts the saved settings back. So do exit() and a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT), after which the signal goes on to the
// handler that was there before.
#pragma once

#include <cstddef>

void terminalAcquire(int fd);
void terminalRelease();
// Bytes written to the terminal on a crash before the settings go back
// (leave the alternate screen, show the cursor, plain colours). At most 127.
void terminalSetCrashReset(const char* bytes, std::size_t n);
// Puts the saved settings back now if anyone still holds the terminal.
// Safe inside a signal handler.
void terminalRestoreNow();
