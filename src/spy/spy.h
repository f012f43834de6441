// The session spy's hand-off points: the dispatcher offers it every frame
// with a PID (spyFrame), the S key and the shutdown close every connection
// (closeAllConnections), status page 4 and the N key show the statistics.
// The state is one SpyState; what the spy reaches beyond it comes in a SpyEnv.
#pragma once

#include <cstdint>

#include "decoders/header_line.h"
#include "platform/text_screen.h"
#include "spy/bulletin.h"
#include "spy/connection_table.h"
#include "spy/spy_files.h"
#include "spy/spy_state.h"

// The program's top still calls the spy with its whole state; until it holds
// a SpyState and builds a SpyEnv these calls follow no pair.
struct ProgramState;
void spyFrame(ProgramState& st, const FrameInfo& info, const uint8_t* body, int32_t bodyLength);
void closeAllConnections(ProgramState& st);
bool connectionSlotFree(const ProgramState& st, int slot);
int32_t connectionId(const ProgramState& st, int slot);
void writeConnectionStatistics(ProgramState& st, Console& con, int slot);
void writeConnectionList(ProgramState& st, Console& con);
