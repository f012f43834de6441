#include "decoders/segment.h"

#include "decoders/dumps.h"
#include "decoders/protocol.h"

namespace {
constexpr uint8_t FirstSegmentFlag = 0x80;
constexpr uint8_t RemainingMask = 0x7F;
}  // namespace

void decodeSegment(const DecoderContext& dc, ByteReader body) {
    Console& con = dc.con;
    con.setAttribute(dc.settings.Farbe_Header_AXSegm);
    con.write(
        "\xB0\xB0"
        "AX25-Segment"
        "\xB0\xB0 ");
    if (body.atEnd()) return;
    const uint8_t header = body.u8();
    const bool first = (header & FirstSegmentFlag) != 0;
    if (first) con.write("First segment; ");
    con.writeNumber(header & RemainingMask);
    con.write(" remaining segments");
    con.endLine();
    con.setAttribute(dc.settings.Farbe_Other_textdata);
    if (first) {
        if (body.atEnd()) return;
        const uint8_t pid = body.u8();
        decodeBody(dc.carriedDeeper(), pid, body.rest());
    } else {
        textDump(dc, body.rest(), true);
    }
}
