// ARP requests and replies (three lines joined by CR LF).
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeArp(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
