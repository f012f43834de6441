// What a decoder works with, and nothing more: the console it writes to, the
// settings it reads (colour roles, ShowTCPIPHeader, ShowBCBody) and how deep
// the body it is given sits inside others. The body itself comes as a
// ByteReader view of exactly its bytes; a layer hands the next one a sub-view.
#pragma once

#include "config/settings.h"
#include "platform/text_screen.h"

struct DecoderContext {
    Console& con;
    const Settings& settings;
    // Segments and NET/ROM extensions carrying each other (at most
    // MaxCarriedDepth deep) ...
    int carried = 0;
    // ... and IP datagrams quoted inside ICMP errors (at most MaxIpNesting).
    int quoted = 0;

    DecoderContext carriedDeeper() const { return DecoderContext{con, settings, carried + 1, quoted}; }
    DecoderContext quotedDeeper() const { return DecoderContext{con, settings, carried, quoted + 1}; }
};
