// Hand-off points of the session spy: the connection table follows every
// station pair whose frames carry a PID.
#pragma once

#include <cstdint>

#include "decoders/header_line.h"
#include "platform/text_screen.h"

struct ProgramState;

constexpr int ConnectionSlots = 20;

void spyFrame(ProgramState& st, const FrameInfo& info, const uint8_t* body, int32_t bodyLength);
void closeAllConnections(ProgramState& st);
// Slot 1..20 is free (holds no followed pair).
bool connectionSlotFree(const ProgramState& st, int slot);
// The slot's connection identifier (0 when free).
int32_t connectionId(const ProgramState& st, int slot);
// Statistics lines of one slot (status page 4).
void writeConnectionStatistics(ProgramState& st, Console& con, int slot);
// The connection list of the N key.
void writeConnectionList(ProgramState& st, Console& con);
