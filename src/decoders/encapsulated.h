// IP datagrams carried inside text frames (switch COMP): every byte XOR-ed
// with 0xAF, line and flow-control results sent as 0x9F and a code byte,
// line feeds ignored. A result that starts like a framed (0xC0) or bare
// (0x45 0x00) IPv4 datagram is shown raw, decoded, and given to the IP decoder.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

constexpr uint16_t EscapedBufferSize = 700;

// Decodes into buffer (zero-filled first). When the buffer is full each
// further byte replaces its last one. length is 0 when the result is not
// recognised, else the number of bytes kept.
void decodeEscapedBody(const uint8_t* bytes, uint16_t count, uint8_t* buffer, uint16_t bufferSize,
                       uint16_t& length);
// For a text frame that does not look like text, after its display line has
// been ended. Writes nothing when the body is not recognised.
void showEncapsulatedBody(ProgramState& st, Console& con, const uint8_t* body, int32_t bodyLength);
