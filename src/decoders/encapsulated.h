// IP datagrams carried inside text frames (switch COMP): every byte XOR-ed
// with 0xAF, line and flow-control results sent as 0x9F and a code byte,
// line feeds ignored. A result that starts like a framed (0xC0) or bare
// (0x45 0x00) IPv4 datagram is shown raw, decoded, and given to the IP decoder.
#pragma once

#include <cstdint>
#include <span>

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

constexpr uint16_t EscapedBufferSize = 700;

// Decodes into buffer (zero-filled first). When the buffer is full each
// further byte replaces its last one. Returns 0 when the result is not
// recognised, else the number of bytes kept.
uint16_t decodeEscapedBody(ByteReader body, std::span<uint8_t> buffer);
// For a text frame that does not look like text, after its display line has
// been ended. Writes nothing when the body is not recognised.
void showEncapsulatedBody(const DecoderContext& dc, ByteReader body);
