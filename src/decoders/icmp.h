// ICMP messages after the "░░ICMP░" label: echo fields and data, the reason
// of an unreachable or source quench with the datagram it quotes (decoded by
// decodeIpNested, one level deeper), and the names of the other types.
// A message shorter than its 8-byte header shows " (Kopf ist nicht komplett)"
// and a hex dump of the bytes there are.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// dc.quoted: how deep the datagram holding this message is quoted (0: the frame's own).
void decodeIcmp(const DecoderContext& dc, ByteReader message);
