// SIGINT, SIGTERM and SIGHUP only set a flag; the receive loop sees it,
// returns, and the exit-handler chain runs in normal context.
#pragma once

void installStopSignals();
bool stopSignalled();
// For tests: clear the flag, or raise it.
void resetStopSignal();
void requestStop();
