// AX.25 segmentation (PID 0x08): each fragment is shown by itself, a first
// fragment's content decoded by the protocol it carries.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

// The body after the PID. Leaves its last line open.
void decodeSegment(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
// The same at a given nesting depth (see MaxCarriedDepth in decoders/netrom.h).
void decodeSegmentAt(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count, int depth);
// Routes carried content by its PID: segments and NET/ROM stay on this
// nesting count, everything else goes to decodeBody.
void decodeCarried(ProgramState& st, Console& con, uint8_t pid, const uint8_t* bytes, int32_t count,
                   int depth);
