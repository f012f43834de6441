#include "decoders/segment.h"

#include "decoders/netrom.h"
#include "decoders/dumps.h"
#include "decoders/protocol.h"
#include "app/program_state.h"
#include "util/byte_reader.h"

namespace {

constexpr uint8_t FirstSegmentFlag = 0x80;
constexpr uint8_t RemainingMask = 0x7F;
constexpr uint8_t PidSegment = 0x08;
constexpr uint8_t PidNetRom = 0xCF;

}  // namespace

void decodeSegment(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count) {
    decodeSegmentAt(st, con, bytes, count, 0);
}

// A body without its first byte shows only the label; a first segment
// without its PID shows its header line and no content.
void decodeSegmentAt(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count, int depth) {
    ByteReader body(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
    con.setAttribute(st.settings.Farbe_Header_AXSegm);
    con.write("\xB0\xB0" "AX25-Segment" "\xB0\xB0 ");
    if (body.atEnd()) return;
    const uint8_t header = body.u8();
    const bool first = (header & FirstSegmentFlag) != 0;
    if (first) con.write("First segment; ");
    con.writeNumber(header & RemainingMask);
    con.write(" remaining segments");
    con.endLine();
    con.setAttribute(st.settings.Farbe_Other_textdata);
    if (first) {
        if (body.atEnd()) return;
        const uint8_t pid = body.u8();
        ByteReader content = body.rest();
        decodeCarried(st, con, pid, content.data(), static_cast<int32_t>(content.size()), depth + 1);
    } else {
        ByteReader content = body.rest();
        textDump(st, con, content.data(), static_cast<int32_t>(content.size()), true);
    }
}

void decodeCarried(ProgramState& st, Console& con, uint8_t pid, const uint8_t* bytes, int32_t count,
                   int depth) {
    if (count < 0) count = 0;
    if ((pid == PidSegment || pid == PidNetRom) && depth > MaxCarriedDepth) {
        textDump(st, con, bytes, count, false);
    } else if (pid == PidSegment) {
        decodeSegmentAt(st, con, bytes, count, depth);
    } else if (pid == PidNetRom) {
        decodeNetRomAt(st, con, bytes, count, depth);
    } else {
        decodeBody(st, con, pid, bytes, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count));
    }
}
