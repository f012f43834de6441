// AX.25 segmentation: first segments decoded by their inner protocol.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeSegment(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
