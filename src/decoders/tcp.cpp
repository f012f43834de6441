#include "decoders/tcp.h"

#include <cstring>

#include "decoders/dumps.h"
#include "decoders/ip.h"
#include "util/helpers.h"
#include "util/name_table.h"

namespace {

constexpr NameEntry Services[] = {
    {20, "FTP-DATA"},
    {21, "FTP-CMD"},
    {23, "TelNet"},
    {25, "SMTP"},
    {53, "Domain Name Server"},
    {79, "Finger"},
    {80, "WWW"},
    {107, "RemoteTelNet"},
    {109, "Pop2"},
    {110, "Pop3"},
    {119, "NNTP"},
    {161, "SNMP"},
    {3600, "ppConvers"},
    {3610, "conversD"},
    {3612, "ConversD"},
    {6667, "IRC"},
    {6810, "ConversD"},
};

constexpr uint16_t ConversPorts[] = {3600, 3610, 3612, 6810};

// The convers host-to-host message marker: "/", 0xFF, 0x80, "CMSG".
constexpr char ConversMarker[] =
    "/\xFF\x80"
    "CMSG";
constexpr std::size_t ConversMarkerLength = sizeof ConversMarker - 1;

struct FlagText {
    uint8_t mask;
    const char* text;
};

constexpr uint8_t Ack = 0x10;
constexpr uint8_t Urg = 0x20;
// Shown in this order after the sequence and acknowledgement numbers.
constexpr FlagText Flags[] = {{0x01, " FIN"}, {0x02, " SYN"}, {0x04, " RST"}, {0x08, " PSH"}};

constexpr uint16_t FixedHeaderLength = 20;
constexpr uint16_t DataOffsetAt = 12;

bool isConversPort(uint16_t port) {
    for (uint16_t p : ConversPorts)
        if (p == port) return true;
    return false;
}

}  // namespace

std::string_view serviceName(uint16_t port) { return nameOf(Services, port); }

void decodeTcp(const DecoderContext& dc, ByteReader seg) {
    Console& con = dc.con;
    const ByteReader whole = seg;
    const std::size_t count = seg.size();
    // Fields that lie outside the segment read as 0.
    const uint16_t sourcePort = seg.be16();
    const uint16_t destinationPort = seg.be16();
    const uint32_t sequence = seg.be32();
    const uint32_t acknowledgement = seg.be32();
    // A data offset that is not there leaves the whole segment as header.
    const uint8_t offsetByte = seg.u8();
    const uint16_t headerLength =
        count > DataOffsetAt ? static_cast<uint16_t>((offsetByte >> 4) * 4) : static_cast<uint16_t>(count);
    const uint8_t flags = seg.u8();
    const uint16_t window = seg.be16();
    seg.skip(2);  // checksum, not verified
    const uint16_t urgent = seg.be16();

    if (dc.settings.ShowTCPIPHeader) {
        if (count >= 4) {
            con.write("Ports:");
            con.writeNumber(sourcePort);
            con.write("\xAF");
            con.writeNumber(destinationPort);
        }
        if (count < FixedHeaderLength || headerLength < FixedHeaderLength) {
            con.write(IncompleteHeaderText);
            con.endLine();
            hexDump(dc, whole);
            return;
        }
        if (headerLength != FixedHeaderLength) {
            con.write(" TcpLen:");
            con.writeNumber(headerLength);
        }
        con.write(" seq:");
        con.write(longToHex(sequence));
        if (flags & Ack) {
            con.write(" ack:");
            con.write(longToHex(acknowledgement));
        }
        for (const FlagText& f : Flags)
            if (flags & f.mask) con.write(f.text);
        con.write(" Wind.:");
        con.write(wordToHex(window));
        if (flags & Urg) {
            con.write(" Urg.P.:");
            con.write(wordToHex(urgent));
        }
    }

    if (headerLength > FixedHeaderLength) {
        con.endLine();
        con.write(
            "\xB0\xB0"
            "Options"
            "\xB0");
        // Only the option bytes that are present.
        hexDump(dc, whole.slice(FixedHeaderLength, headerLength - FixedHeaderLength));
    }
    // No payload, or a data offset reaching past the end of the segment.
    if (count <= headerLength) return;

    ByteReader payload = whole.slice(headerLength, count);
    std::string_view label = serviceName(sourcePort);
    uint16_t chosenPort = sourcePort;
    if (label.empty()) {
        label = serviceName(destinationPort);
        chosenPort = destinationPort;
    }
    con.endLine();
    if (!label.empty()) {
        con.write("\xB0\xB0");
        con.write(label);
        con.write("\xB0\xB0");
    }
    if (isConversPort(chosenPort)) {
        Str255 text;
        text.assign(payload.data(), payload.size() < 255 ? payload.size() : 255);
        if (text.size() >= ConversMarkerLength &&
            std::memcmp(text.data(), ConversMarker, ConversMarkerLength) == 0) {
            Str255 rest(text.view().substr(ConversMarkerLength));
            Str255 first = takeWord(rest);
            Str255 second = takeWord(rest);
            con.write("<");
            con.writeReceived(second);
            con.write(":");
            con.writeReceived(first);
            con.write("> ");
            con.setAttribute(dc.settings.Farbe_Other_textdata);
            writeReceivedText(dc, rest);
            return;
        }
    }
    con.setAttribute(dc.settings.Farbe_Other_textdata);
    textDump(dc, payload, true);
}
