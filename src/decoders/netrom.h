// NET/ROM network and transport headers, L3RTT probes and NODES broadcasts.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeNetRom(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
