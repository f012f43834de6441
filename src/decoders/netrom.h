// NET/ROM network and transport headers, L3RTT transit-time probes and NODES
// routing broadcasts (PID 0xCF).
//
// A NET/ROM packet is a 20-byte header (source and destination node, time to
// live, four transport bytes, the opcode with its flags) followed by the
// payload. A body that starts with 0xFF is a NODES broadcast: the sender's
// alias, then entries of 21 bytes. Callsigns and aliases are drawn as the
// received bytes; only the program's own CR LF moves the cursor.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"
#include "util/byte_reader.h"
#include "util/str255.h"

struct ProgramState;

// The body after the PID. Leaves its last line open.
void decodeNetRom(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
// bytes: the byte after the leading 0xFF; count: the body from the 0xFF on
// (one more than the bytes from bytes on). Leaves its last line open.
void decodeNodes(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count);
// Appends the callsign of the 7-byte shifted address field at the cursor
// ("ABC123-7"; with SSID 0 the six characters, trailing blanks kept) and
// advances the cursor by 7. Of a field cut short only the characters present
// are appended.
void decodeCallsign(ByteReader& cursor, Str255& text);

// Segments and NET/ROM protocol extensions can carry each other; each level
// passes its depth on, and beyond this many levels the content is shown as
// undecoded text.
constexpr int MaxCarriedDepth = 8;
void decodeNetRomAt(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count, int depth);
