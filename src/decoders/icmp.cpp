#include "decoders/icmp.h"

#include "decoders/dumps.h"
#include "decoders/ip.h"
#include "util/helpers.h"
#include "util/name_table.h"

namespace {

constexpr uint8_t EchoReply = 0;
constexpr uint8_t Unreachable = 3;
constexpr uint8_t SourceQuench = 4;
constexpr uint8_t EchoRequest = 8;
constexpr uint16_t IcmpHeaderLength = 8;

// Types shown by name only; their body is not decoded.
constexpr NameEntry NamedTypes[] = {
    {5, "Redirect"},    {11, "Time Exceed"},         {12, "Param Prob"},
    {13, "Timestamp"},  {14, "Time Reply"},          {15, "Info Request"},
    {16, "Info Reply"}, {17, "Adress Mask Request"}, {18, "Adress Mask Reply"},
};

// Destination Unreachable, by code.
constexpr const char* UnreachableCodes[] = {
    "Network unreachable",  "Host unreachable",        "Protocol unreachable",
    "Port unreachable",     "Fragm.needed but DF set", "Source route failed",
    "Dest.Network unknown", "Dest.Host unknown",       "Source Host isolated",
};
constexpr uint8_t UnreachableCodeCount = sizeof UnreachableCodes / sizeof UnreachableCodes[0];

}  // namespace

void decodeIcmp(const DecoderContext& dc, ByteReader m) {
    Console& con = dc.con;
    if (m.size() < IcmpHeaderLength) {
        con.write(IncompleteHeaderText);
        con.endLine();
        hexDump(dc, m);
        return;
    }
    const uint8_t type = m.u8();
    const uint8_t code = m.u8();
    const uint16_t checksum = m.be16();
    const uint16_t id = m.be16();
    const uint16_t sequence = m.be16();
    ByteReader body = m.rest();

    if (type == EchoRequest || type == EchoReply) {
        con.write(type == EchoRequest ? "Echo request (ping)" : "Echo Reply (ping-reply)");
        con.write(" id:");
        con.write(wordToHex(id));
        con.write(" seq:");
        con.write(wordToHex(sequence));
        con.setAttribute(dc.settings.Farbe_Other_textdata);
        con.endLine();
        hexDump(dc, body);
        return;
    }
    if (type == Unreachable || type == SourceQuench) {
        if (type == SourceQuench) {
            con.write(" Source-Quench");
        } else if (code < UnreachableCodeCount) {
            con.write(UnreachableCodes[code]);
        } else {
            con.write("[other:");
            con.write(byteToHex(code));
        }
        con.write(", dropped datagram was (part):");
        con.endLine();
        // Quotes inside quotes are decoded down to a fixed depth only.
        if (dc.quoted >= MaxIpNesting)
            hexDump(dc, body);
        else
            decodeIp(dc.quotedDeeper(), body);
        return;
    }
    if (std::string_view name = nameOf(NamedTypes, type); !name.empty()) {
        con.write(name);
        return;
    }
    con.write("-Unknown type-0x0");
    con.write(byteToHex(type));
    con.write(" Code:");
    con.write(byteToHex(code));
    con.write(" chksum:");
    con.writeNumber(checksum);
}
