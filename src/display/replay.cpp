#include "display/replay.h"

#include "link/program.h"

// The replay file arrives with the frame display.
void setReplayMode(ProgramState& st, uint8_t mode, const Str255&) { st.replay.mode = mode; }
void writeReplayRecord(ProgramState&, const Str255&, const uint8_t*, int32_t) {}
void closeReplayFile(ProgramState&) {}
