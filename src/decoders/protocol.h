// Protocol codes, their display names, and the routing of a body to its decoder.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"
#include "util/str255.h"

struct ProgramState;

Str255 protocolName(int32_t code);
// Writes the decoded body and leaves the last line open.
void decodeBody(ProgramState& st, Console& con, uint8_t code, const uint8_t* bytes, uint16_t count);
