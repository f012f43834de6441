// One-line summary of a DNS query: question and answer counts, four flags and
// the first question name as dotted labels. The name walk stops at a zero
// byte, at a compression pointer or invalid length (64 or more) and at the end
// of the message; a label cut by the end is shown as far as it goes, without
// its dot. A message shorter than its 12-byte header shows
// " (Kopf ist nicht komplett)" and a hex dump of the bytes there are.
#pragma once

#include <cstdint>

#include "platform/text_screen.h"

struct ProgramState;

void decodeDns(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count);
