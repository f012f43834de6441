#include "decoders/udp.h"

#include "decoders/dns.h"
#include "decoders/dumps.h"
#include "decoders/ip.h"

namespace {
constexpr uint16_t UdpHeaderLength = 8;
constexpr uint16_t FspPort = 21;
constexpr uint16_t DnsPort = 53;
}  // namespace

void decodeUdp(const DecoderContext& dc, ByteReader d) {
    Console& con = dc.con;
    const ByteReader whole = d;
    const std::size_t count = d.size();
    const uint16_t sourcePort = d.be16();
    const uint16_t destinationPort = d.be16();
    const uint16_t length = d.be16();  // shown only, never a bound
    d.skip(2);                         // checksum, not read

    if (count >= 4) {
        con.write("Ports:");
        con.writeNumber(sourcePort);
        con.write("\xAF");
        con.writeNumber(destinationPort);
    }
    if (count < UdpHeaderLength) {
        con.write(IncompleteHeaderText);
        con.endLine();
        hexDump(dc, whole);
        return;
    }
    con.write(" Len:");
    con.writeNumber(length);
    con.endLine();

    ByteReader payload = d.rest();
    if (sourcePort == FspPort || destinationPort == FspPort) {
        con.write(
            "\xB0\xB0"
            "FSP"
            "\xB0\xB0");
        con.setAttribute(dc.settings.Farbe_Other_textdata);
        textDump(dc, payload, false);
    } else if (destinationPort == DnsPort) {
        decodeDns(dc, payload);
    } else {
        hexDump(dc, payload);
    }
}
