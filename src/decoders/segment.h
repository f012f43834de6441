// AX.25 segmentation (PID 0x08): each fragment is shown by itself, a first
// fragment's content decoded by the protocol it carries.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// The body after the PID. Leaves its last line open. A body without its
// first byte shows only the label; a first segment without its PID only its
// header line.
void decodeSegment(const DecoderContext& dc, ByteReader body);
