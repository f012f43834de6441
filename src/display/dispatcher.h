// The per-frame dispatcher: filters, replay record, counters, searches with
// beeps, the display line, the body, and the hand-off to spy or broadcast.
#pragma once

#include <cstdint>

#include "decoders/header_line.h"
#include "platform/text_screen.h"

struct ProgramState;

void dispatchFrame(ProgramState& st, Console& con, const Str255& headerLine, const uint8_t* body,
                   int32_t bodyLength, FrameInfo& info);

// True when any of the first min(20, count) bytes is a blank or a CR.
bool looksLikeText(const uint8_t* bytes, int32_t count);
