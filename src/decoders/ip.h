// IPv4 header lines, then the payload by protocol (ICMP, TCP, UDP, RSPF).
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeIp(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
