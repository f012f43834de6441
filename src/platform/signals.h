// SIGINT, SIGTERM and SIGHUP only set a flag; the receive loop sees it,
// returns, and the exit-handler chain runs in normal context.
#pragma once

void installStopSignals();
bool stopSignalled();
// The signal that stopped the program, or 0.
int stopSignalNumber();
// For tests: clear the flag, or raise it.
void resetStopSignal();
void requestStop();
