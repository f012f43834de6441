// One-line summary of a DNS query: question and answer counts, four flags and
// the first question name as dotted labels. The name walk stops at a zero
// byte, at a compression pointer or invalid length (64 or more) and at the end
// of the message; a label cut by the end is shown as far as it goes, without
// its dot. A message shorter than its 12-byte header shows
// " (Kopf ist nicht komplett)" and a hex dump of the bytes there are.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

void decodeDns(const DecoderContext& dc, ByteReader message);
