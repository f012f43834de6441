#include "decoders/protocol.h"

#include "decoders/arp.h"
#include "decoders/ip.h"
#include "decoders/netrom.h"
#include "decoders/segment.h"
#include "decoders/dumps.h"
#include "app/program_state.h"
#include "util/helpers.h"

namespace {

struct ProtocolEntry {
    uint16_t code;
    const char* name;
};
// Codes with a name of their own; every other code is shown as " Typ:" + code.
constexpr ProtocolEntry ProtocolNames[] = {
    {0xF0, "Text"}, {0xCC, "IP"},      {0xCD, "ARP"},       {0x08, "AX-Segm"},
    {0xCF, "NetROM"}, {0xCE, "FlexNet"}, {0xBB, "BC-PacSat"},
};

}  // namespace

Str255 protocolName(int32_t code) {
    const uint16_t low = static_cast<uint16_t>(code & 0xFFFF);
    for (const ProtocolEntry& e : ProtocolNames)
        if (e.code == low) return Str255(e.name);
    Str255 name(" Typ:");
    appendText(name, longToText(code));
    return name;
}

void decodeBody(ProgramState& st, Console& con, uint8_t code, const uint8_t* bytes, uint16_t count) {
    switch (code) {
        case 0xF0:
            textDump(st, con, bytes, count, true);
            break;
        case 0xBB:
        case 0xBD:
            // Broadcast frames are shown as hex until their decoder is in place.
            hexDump(st, con, bytes, count);
            break;
        case 0xCC:
            decodeIp(st, con, bytes, count);
            break;
        case 0xCF:
            decodeNetRom(st, con, bytes, count);
            break;
        case 0x08:
            decodeSegment(st, con, bytes, count);
            break;
        case 0xCD:
            setTextAttribute(con, st.settings.Farbe_Header_ARP);
            decodeArp(st, con, bytes, count);
            break;
        default:  // 0xCE FlexNet and every other code
            textDump(st, con, bytes, count, false);
            break;
    }
}
