// What the receive loop does with each complete KISS frame.
#pragma once

#include <cstdint>

struct ProgramState;

// frame: the unescaped bytes between two FENDs, command byte first; count >= 2.
void processFrame(ProgramState& st, const uint8_t* frame, int32_t count);
