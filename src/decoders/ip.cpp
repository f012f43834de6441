#include "decoders/ip.h"

#include "decoders/dumps.h"
#include "decoders/icmp.h"
#include "decoders/tcp.h"
#include "decoders/udp.h"
#include "util/helpers.h"
#include "util/name_table.h"

namespace {

// Labels of the transport protocols; any other number is shown as "░░<n>░".
constexpr NameEntry ProtocolLabels[] = {
    {1,
     "\xB0\xB0"
     "ICMP"
     "\xB0"},
    {6,
     "\xB0\xB0"
     "TCP"
     "\xB0\xB0"},
    {17,
     "\xB0\xB0"
     "UDP"
     "\xB0\xB0"},
    {73,
     "\xB0\xB0"
     "RSPF"
     "\xB0"},
    {63,
     "\xB0\xB0"
     "LAN"
     "\xB0"},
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

// The address drawn at once (digits and points: no line end among them).
void writeDotted(Console& con, ByteReader& r) {
    uint8_t bytes[4];
    for (uint8_t& b : bytes) b = r.u8();
    con.writeReceived(dottedQuad(bytes).view());
}

void writeProtocolLabel(Console& con, uint8_t protocol) {
    if (std::string_view label = nameOf(ProtocolLabels, protocol); !label.empty()) {
        con.write(label);
        return;
    }
    con.write("\xB0\xB0<");
    con.writeNumber(protocol);
    con.write(">\xB0");
}

}  // namespace

void decodeIp(const DecoderContext& dc, ByteReader ip) {
    Console& con = dc.con;
    const std::size_t present = ip.size();

    con.setAttribute(dc.settings.Farbe_Header_IP);
    con.write(
        "\xB0\xB0"
        "IP"
        "\xB0\xB0\xB0");
    if (present == 0 || (ip.at(0) >> 4) != 4) return;
    if (present < FixedHeaderLength) {
        con.write(IncompleteHeaderText);
        con.endLine();
        hexDump(dc, ip);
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

    if (dc.settings.ShowTCPIPHeader) {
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
            hexDump(dc, ip.slice(FixedHeaderLength, headerLength - FixedHeaderLength));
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
            con.write(
                "\xB0\xB0"
                "Frag"
                "\xB0\xB0"
                "id/off: ");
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
    const std::size_t claimedPayload = totalLength > headerLength ? totalLength - headerLength : 0;
    const ByteReader claimed = payload.slice(0, claimedPayload);

    if (mf && fragmentOffset != 0) {
        con.setAttribute(dc.settings.Farbe_Other_textdata);
        textDump(dc, payload, true);
        return;
    }
    switch (protocol) {
        case ProtocolTcp:
            decodeTcp(dc, claimed);
            break;
        case ProtocolRspf:
            showRspf(dc, claimed);
            break;
        case ProtocolIcmp:
            decodeIcmp(dc, claimed);
            break;
        case ProtocolUdp:
            decodeUdp(dc, claimed);
            break;
        default:
            textDump(dc, payload, false);
            break;
    }
}

void showRspf(const DecoderContext& dc, ByteReader payload) {
    Console& con = dc.con;
    con.endLine();
    for (ByteReader r = payload; !r.atEnd();) {
        const uint8_t b = r.u8();
        if (b == 44) con.endLine();
        con.writeNumber(b, 4);
    }
    con.setAttribute(dc.settings.Farbe_Other_textdata);
    con.endLine();
    textDump(dc, payload, true);
}
