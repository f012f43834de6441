// The two windows and the four status pages.
#pragma once

#include "config/settings.h"
#include "display/dispatcher.h"
#include "platform/text_screen.h"
#include "ui/ui_state.h"

void selectStatusWindow(Console& con, const Settings& settings);
void selectTrafficWindow(Console& con, const Settings& settings);
int trafficWindowHeight(const Console& con);
// Redraws the status window for the current page; returns with output in the
// traffic window.
void drawStatus(const UiContext& ui);
void writeProtocolStatistics(const DisplayState& display, Console& con);
