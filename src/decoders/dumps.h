// Text and hex dumps of bytes that are not decoded further.
#pragma once

#include <cstdint>

#include "decoders/decoder_context.h"
#include "platform/text_screen.h"
#include "util/byte_reader.h"

struct ProgramState;

// Control characters made visible in their own colour; optional line breaks
// after CR/LF. Leaves the cursor after the last character and the colour as found.
void textDump(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count, bool lineBreaking);
void textDump(const DecoderContext& ctx, ByteReader bytes, bool lineBreaking);
// Hex bytes with a character column, 16 a line; ends its last line itself.
void hexDump(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count);
