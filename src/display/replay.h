// The replay file: header line and body of received frames, appended.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/str255.h"

struct ProgramState;

// May end the program (ProgramExit 4 when the file cannot be opened).
void setReplayMode(ProgramState& st, uint8_t mode, const Str255& fileName);
void writeReplayRecord(ProgramState& st, const Str255& headerLine, const uint8_t* bytes, int32_t length);
// Writes the records still waiting in the block (ProgramExit with the error
// number when that fails). Called when the link falls idle.
void flushReplayFile(ProgramState& st);
// Closes the file at exit if the mode is not off.
void closeReplayFile(ProgramState& st);
