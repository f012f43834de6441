// The two windows and the four status pages.
#pragma once

#include "platform/text_screen.h"

struct ProgramState;

void selectStatusWindow(ProgramState& st);
void selectTrafficWindow(ProgramState& st);
int trafficWindowHeight(const ProgramState& st);
// Redraws the status window for the current page; returns with output in the
// traffic window.
void drawStatus(ProgramState& st);
void writeProtocolStatistics(ProgramState& st, Console& con);
