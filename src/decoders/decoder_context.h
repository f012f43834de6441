// What a decoder works with, and nothing more: the console it writes to, the
// settings it reads (colour roles, ShowTCPIPHeader, ShowBCBody) and how deep
// the body it is given sits inside others. The body itself comes as a
// ByteReader view of exactly its bytes; a layer hands the next one a sub-view.
#pragma once

#include "config/settings.h"
#include "platform/charset.h"
#include "platform/text_screen.h"

struct DecoderContext {
    Console& con;
    const Settings& settings;
    // Segments and NET/ROM extensions carrying each other (at most
    // MaxCarriedDepth deep) ...
    int carried = 0;
    // ... and IP datagrams quoted inside ICMP errors (at most MaxIpNesting).
    int quoted = 0;
    // The charset received text is read in (--charset); null: code page 437,
    // every byte its own cell. Hex dumps and callsigns never go through it.
    CharsetDecoder* text = nullptr;

    DecoderContext carriedDeeper() const { return DecoderContext{con, settings, carried + 1, quoted, text}; }
    DecoderContext quotedDeeper() const { return DecoderContext{con, settings, carried, quoted + 1, text}; }
};
