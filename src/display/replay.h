// The replay file: header line and body of received frames, appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text_screen.h"
#include "util/byte_reader.h"
#include "util/str255.h"

class DataDir;

// Which frames the replay file records (bare IPv4 datagrams in both
// recording modes). The P key steps through the three in this order; the
// status window shows any other value as an empty text.
enum class ReplayMode : uint8_t {
    Off = 0,
    TextFrames = 1,   // frames with PID 0xF0
    OtherFrames = 2,  // frames with another PID or none
};

struct ReplayState {
    ReplayMode mode = ReplayMode::Off;
    Str255 fileName;  // the last name given to setReplayMode
    int fd = -1;
    // Records wait here and go to the file in blocks: when the block is
    // full, when the link falls idle, and when the file is closed.
    std::array<uint8_t, 16384> block{};
    std::size_t pending = 0;
};

// May end the program (ProgramExit 4 when the file cannot be opened, with
// "Can't write" and the error number on the console).
void setReplayMode(ReplayState& replay, const DataDir& dir, Console& con, ReplayMode mode,
                   const Str255& fileName);
void writeReplayRecord(ReplayState& replay, const Str255& headerLine, ByteReader body);
// Writes the records still waiting in the block (ProgramExit with the error
// number when that fails). Called when the link falls idle.
void flushReplayFile(ReplayState& replay);
// Closes the file at exit if the mode is not off.
void closeReplayFile(ReplayState& replay, Console& con);
