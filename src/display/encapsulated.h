// IP datagrams carried escaped inside text frames (switch COMP).
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeEscapedBody(const uint8_t* bytes, uint16_t count, uint8_t* buffer, uint16_t bufferSize,
                       uint16_t& length);
void showEncapsulatedBody(ProgramState& st, Console& con, const uint8_t* body, int32_t bodyLength);
