// Keyboard commands and the pause.
#pragma once

#include <cstdint>
#include <string_view>

struct ProgramState;

// True when the program is to end. For an extended key (first code 0) the
// second code is read here.
bool handleKey(ProgramState& st, uint8_t key);
// True when handleKey would end the program on this key (X, Esc or Ctrl+C
// while no search expression is typed).
bool isEndKey(const ProgramState& st, uint8_t key);
// Shows the message in the status window and waits for the space bar.
void pause(ProgramState& st, std::string_view message);
uint8_t nextReplayMode(uint8_t mode);
