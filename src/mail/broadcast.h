// Hand-off points of broadcast reception (PACSAT-style files, PID 0xBB).
#pragma once

#include <cstdint>

#include "decoders/header_line.h"

struct ProgramState;

void receiveBroadcastFrame(ProgramState& st, const FrameInfo& info, const uint8_t* body, int32_t bodyLength);
// Saves a slot (1..3) that holds an unfinished file.
void closeSlot(ProgramState& st, int slot);
