// NET/ROM network and transport headers, L3RTT transit-time probes and NODES
// routing broadcasts (PID 0xCF).
//
// A NET/ROM packet is a 20-byte header (source and destination node, time to
// live, four transport bytes, the opcode with its flags) followed by the
// payload. A body that starts with 0xFF is a NODES broadcast: the sender's
// alias, then entries of 21 bytes. Callsigns and aliases are drawn as the
// received bytes; only the program's own CR LF moves the cursor.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"
#include "util/str255.h"

// The body after the PID. Leaves its last line open.
void decodeNetRom(const DecoderContext& dc, ByteReader body);
// A NODES broadcast: body from its leading 0xFF on (which is not read). An
// alias cut short shows the characters present; bytes after the last whole
// entry are ignored. Leaves its last line open.
void decodeNodes(const DecoderContext& dc, ByteReader body);
// Appends the callsign of the 7-byte shifted address field at the cursor
// ("ABC123-7"; with SSID 0 the six characters, trailing blanks kept) and
// advances the cursor by 7. Of a field cut short only the characters present
// are appended.
void decodeCallsign(ByteReader& cursor, Str255& text);
