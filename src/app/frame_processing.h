// What the receive loop does with each complete KISS frame.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct ProgramState;

// frame: the unescaped bytes between two FENDs, command byte first; count >= 2.
// arrival: when its last byte came in; everything that shows or records the
// frame's time takes it from here.
void processFrame(ProgramState& st, const uint8_t* frame, int32_t count, const Moment& arrival);
// The same for a frame that arrives now (by the program's clock).
void processFrame(ProgramState& st, const uint8_t* frame, int32_t count);
