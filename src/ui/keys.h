// Keyboard commands and the pause.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/ui_state.h"

// True when the program is to end: an end key, or Ctrl+C in the pause of
// the space bar or the N key. For an extended key (first code 0) the second
// code is read here.
bool handleKey(const UiContext& ctx, uint8_t key);
// True when handleKey would end the program on this key (X, Esc or Ctrl+C
// while no search expression is typed).
bool isEndKey(const UiState& ui, uint8_t key);
// Shows the message in the status window and waits for the space bar.
// Ctrl+C ends the wait too and sets ui.ending: the program is to end, and
// no pause after it waits.
void pause(const UiContext& ctx, std::string_view message);
// Off, text frames, other frames, off again; any other value goes to off.
ReplayMode nextReplayMode(ReplayMode mode);
