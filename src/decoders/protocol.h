// Protocol codes, their display names, and the routing of a body to its
// decoder: one table from PID to name and decoder, which the dispatcher,
// the carried protocols of segments and NET/ROM, and text-encapsulated
// datagrams all go through.
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"
#include "util/str255.h"

// -1 for frames without PID, 0..255 the PID, 4318 for the FlexNet placeholder.
using ProtocolCode = int16_t;

namespace Pid {
constexpr uint8_t Segment = 0x08;
constexpr uint8_t BroadcastFile = 0xBB;
constexpr uint8_t BroadcastDirectory = 0xBD;
constexpr uint8_t Ip = 0xCC;
constexpr uint8_t Arp = 0xCD;
constexpr uint8_t FlexNet = 0xCE;
constexpr uint8_t NetRom = 0xCF;
constexpr uint8_t Text = 0xF0;
}  // namespace Pid

// Segments and NET/ROM protocol extensions can carry each other; beyond this
// many levels their content is shown as undecoded text.
constexpr int MaxCarriedDepth = 8;

// The code is one of the table's: a PID the program decodes.
bool hasDecoder(uint8_t code);
// "Text", "IP", ... or " Typ:" and the code for a code without a name.
Str255 protocolName(int32_t code);
// Writes the decoded body and leaves the last line open. A body that carries
// another one (segments, NET/ROM) passes dc.carriedDeeper() on.
void decodeBody(const DecoderContext& dc, uint8_t code, ByteReader body);
