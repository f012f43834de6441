// SIGINT, SIGTERM and SIGHUP only set a flag; the receive loop sees it,
// returns, and the exit-handler chain runs in normal context.
#pragma once

#include <cstddef>

void installStopSignals();
bool stopSignalled();
// For tests: clear the flag, or raise it.
void resetStopSignal();
void requestStop();

// Once a stop was requested, standard output or error that its reader does
// not take (a pipe nobody reads, a consumer that hangs) holds up the
// shutdown for at most this long in all; what is left then is not written.
constexpr int StopOutputGraceMs = 2000;
// Before each write to standard output or error: true at once while no stop
// was requested; after one, true when the output can take bytes within
// what is left of the grace, false when it cannot (the output is then to
// be given up, as a closed pipe is).
bool outputMayWrite(int fd);
// How many of n bytes one write may then take without waiting: all while
// no stop was requested, else what a pipe takes at once when it has room.
std::size_t outputWriteSize(std::size_t n);
