// The AX.25 header line: decodeHeader turns a received frame into its
// one-line text form and splits off the body; parseHeaderLine reads that
// text back into a FrameInfo. The text is the binding interface between the
// two, what the replay file stores and what the header search matches.
#pragma once

#include <cstdint>

#include "util/str255.h"

struct ProgramState;

// A KISS frame after unescaping: command byte first, at most this many bytes.
constexpr int RawFrameMax = 500;
constexpr int BodyMax = 500;

// -1 for frames without PID, 0..255 the PID, 4318 for the FlexNet placeholder.
using ProtocolCode = int16_t;

struct FrameInfo {
    Str255 destination;
    Str255 source;
    Str255 via;
    Str255 control;
    Str255 stamp;
    bool dama = false;
    ProtocolCode pid = -1;
};

// True for a data frame that decoded fully (and, for SMACK, whose CRC is
// right). On false the header line holds what had been built so far.
// Sets st.SmackMark. body must hold BodyMax bytes.
bool decodeHeader(ProgramState& st, const uint8_t* frame, int32_t count, Str255& headerLine,
                  uint8_t* body, int32_t& bodyLength);

// False when the line has no " to " at position 4 or later.
bool parseHeaderLine(const Str255& headerLine, FrameInfo& info);
