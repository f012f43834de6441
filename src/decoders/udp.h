// UDP datagrams after the "░░UDP░░" label: the ports and length line, then
// the payload by port: FSP as text, DNS queries as a one-line summary, any
// other as a hex dump. Only the count given bounds the payload; a datagram
// shorter than its 8-byte header shows " (Kopf ist nicht komplett)" and a hex
// dump of the bytes there are.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeUdp(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count);
