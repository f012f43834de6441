// TCP segments after the "░░TCP░░" label: ports, sequence and acknowledgement
// numbers, flags and window, the options as a hex dump, a service label for
// well-known ports, and the payload as text or, on the convers ports, as a
// "<B:A> " chat line.
//
// Lengths from the segment never make it read beyond the count bytes given:
// with fewer than four bytes the ports are not shown; a data offset past the
// end of the segment dumps the option bytes there are and shows no payload.
#pragma once

#include <cstdint>
#include <string_view>

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

void decodeTcp(const DecoderContext& dc, ByteReader segment);
// The service label of a well-known port, or an empty text.
std::string_view serviceName(uint16_t port);
