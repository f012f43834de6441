#include "decoders/ip.h"

#include "decoders/icmp.h"
#include "decoders/tcp.h"
#include "decoders/udp.h"
#include "decoders/dumps.h"
#include "app/program_state.h"
#include "util/byte_reader.h"
#include "util/helpers.h"

namespace {

struct ProtocolLabel {
    uint8_t protocol;
    const char* label;
};

// Labels of the transport protocols; any other number is shown as "░░<n>░".
constexpr ProtocolLabel ProtocolLabels[] = {
    {1, "\xB0\xB0" "ICMP" "\xB0"},
    {6, "\xB0\xB0" "TCP" "\xB0\xB0"},
    {17, "\xB0\xB0" "UDP" "\xB0\xB0"},
    {73, "\xB0\xB0" "RSPF" "\xB0"},
    {63, "\xB0\xB0" "LAN" "\xB0"},
};

struct FlagText {
    uint8_t mask;
    const char* text;
};

// Type-of-service flags, in the order they are shown.
constexpr FlagText TosFlags[] = {
    {0x10, " minDelay"},
    {0x08, " maxThroghput"},
    {0x04, " maxReliability"},
    {0x02, " minMonetary cost"},
};

constexpr uint8_t ProtocolIcmp = 1;
constexpr uint8_t ProtocolTcp = 6;
constexpr uint8_t ProtocolUdp = 17;
constexpr uint8_t ProtocolRspf = 73;
constexpr uint16_t FixedHeaderLength = 20;

void writeDotted(Console& con, ByteReader& r) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) con.write(".");
        con.writeNumber(r.u8());
    }
}

void writeProtocolLabel(Console& con, uint8_t protocol) {
    for (const ProtocolLabel& p : ProtocolLabels) {
        if (p.protocol == protocol) {
            con.write(p.label);
            return;
        }
    }
    con.write("\xB0\xB0<");
    con.writeNumber(protocol);
    con.write(">\xB0");
}

}  // namespace

void decodeIp(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count) {
    decodeIpNested(st, con, bytes, count, 0);
}

void decodeIpNested(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count, int depth) {
    const uint16_t present = static_cast<uint16_t>(count < 0 ? 0 : (count > 0xFFFF ? 0xFFFF : count));
    ByteReader ip(bytes, present);

    con.setAttribute(st.settings.Farbe_Header_IP);
    con.write("\xB0\xB0" "IP" "\xB0\xB0\xB0");
    if (present == 0 || (ip.at(0) >> 4) != 4) return;
    if (present < FixedHeaderLength) {
        con.write(IncompleteHeaderText);
        con.endLine();
        hexDump(st, con, ip.data(), present);
        return;
    }

    const uint8_t versionAndLength = ip.u8();
    const uint8_t tos = ip.u8();
    const uint16_t totalLength = ip.be16();
    const uint16_t id = ip.be16();
    const uint16_t flagsAndOffset = ip.be16();
    const uint8_t ttl = ip.u8();
    const uint8_t protocol = ip.u8();
    ip.skip(2);  // header checksum, not verified

    const uint16_t headerLength = static_cast<uint16_t>((versionAndLength & 0x0F) * 4);
    const bool df = (flagsAndOffset & 0x4000) != 0;
    const bool mf = (flagsAndOffset & 0x2000) != 0;
    const uint32_t fragmentOffset = uint32_t(flagsAndOffset & 0x1FFF) * 8;

    if (st.settings.ShowTCPIPHeader) {
        con.write("[");
        writeDotted(con, ip);
        con.write("]\xAF[");
        writeDotted(con, ip);
        con.write("]");
        con.write(" totLen:");
        con.writeNumber(totalLength);
        con.write(" ttl:");
        con.writeNumber(ttl);
        if (df) con.write(" DF");
        if (headerLength > FixedHeaderLength) {
            con.write(" HeaderLen:");
            con.writeNumber(headerLength);
            con.write(" opt:$");
            // Only the option bytes that are present.
            ByteReader options = ip.slice(FixedHeaderLength, headerLength - FixedHeaderLength);
            hexDump(st, con, options.data(), static_cast<uint16_t>(options.size()));
        }
        if (present < totalLength) con.write(" [SPLIT]");
        if (mf) con.write(" MF");
        if (tos != 0) {
            con.write(" Prio:");
            con.writeNumber(tos / 32);
            for (const FlagText& f : TosFlags)
                if (tos & f.mask) con.write(f.text);
        }
        con.endLine();
        if (mf) {
            con.write("\xB0\xB0" "Frag" "\xB0\xB0" "id/off: ");
            con.write(wordToHex(id));
            con.write("/");
            con.writeNumber(static_cast<int32_t>(fragmentOffset));
            con.endLine();
        }
    }

    writeProtocolLabel(con, protocol);

    // Payload: the bytes present after the header, and of those no more than
    // the total length claims. A header or total length pointing past the
    // bytes present leaves an empty payload.
    ByteReader payload = ip.slice(headerLength, present);
    const uint16_t presentPayload = static_cast<uint16_t>(payload.size());
    const uint16_t claimedPayload =
        static_cast<uint16_t>(totalLength > headerLength ? totalLength - headerLength : 0);
    const uint16_t payloadLength = presentPayload < claimedPayload ? presentPayload : claimedPayload;

    if (mf && fragmentOffset != 0) {
        con.setAttribute(st.settings.Farbe_Other_textdata);
        textDump(st, con, payload.data(), presentPayload, true);
        return;
    }
    switch (protocol) {
    case ProtocolTcp: decodeTcp(st, con, payload.data(), payloadLength); break;
    case ProtocolRspf: showRspf(st, con, payload.data(), payloadLength); break;
    case ProtocolIcmp: decodeIcmp(st, con, payload.data(), payloadLength, depth); break;
    case ProtocolUdp: decodeUdp(st, con, payload.data(), payloadLength); break;
    default: textDump(st, con, payload.data(), presentPayload, false); break;
    }
}

void showRspf(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count) {
    con.endLine();
    ByteReader r(bytes, count);
    while (!r.atEnd()) {
        const uint8_t b = r.u8();
        if (b == 44) con.endLine();
        con.writeNumber(b, 4);
    }
    con.setAttribute(st.settings.Farbe_Other_textdata);
    con.endLine();
    textDump(st, con, bytes, count, true);
}
