// Text and hex dumps of bytes that are not decoded further.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// Control characters made visible in their own colour; optional line breaks
// after CR/LF. Leaves the cursor after the last character and the colour as
// found. More than 1200 bytes are not dumped: " <zu Iang>: " and the count.
void textDump(const DecoderContext& dc, ByteReader bytes, bool lineBreaking);
// Hex bytes with a character column, 16 a line; ends its last line itself.
void hexDump(const DecoderContext& dc, ByteReader bytes);
// A whole text from the air (a chat message, a comment) at the cursor, read
// in the context's charset and drawn as glyphs.
void writeReceivedText(const DecoderContext& dc, std::string_view bytes);
