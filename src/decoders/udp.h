// UDP datagrams after the "░░UDP░░" label: the ports and length line, then
// the payload by port: FSP as text, DNS queries as a one-line summary, any
// other as a hex dump. Only the count given bounds the payload; a datagram
// shorter than its 8-byte header shows " (Kopf ist nicht komplett)" and a hex
// dump of the bytes there are.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

void decodeUdp(const DecoderContext& dc, ByteReader datagram);
