// ARP requests and replies (PID 0xCD): hardware type, protocol type and
// operation, and for AX.25 hardware the sender's and target's IP address and
// callsign, three lines joined by CR LF.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// Writes the text in Farbe_Header_ARP and leaves its last line open.
// Callsigns are drawn as the received bytes.
// A body cut short shows the fields that are wholly present, up to the
// first one that is not.
void decodeArp(const DecoderContext& dc, ByteReader body);
