#include "decoders/udp.h"

#include "decoders/dns.h"
#include "decoders/ip.h"
#include "decoders/dumps.h"
#include "app/program_state.h"
#include "util/byte_reader.h"

namespace {
constexpr uint16_t UdpHeaderLength = 8;
constexpr uint16_t FspPort = 21;
constexpr uint16_t DnsPort = 53;
}  // namespace

void decodeUdp(ProgramState& st, Console& con, const uint8_t* bytes, uint16_t count) {
    ByteReader d(bytes, count);
    const uint16_t sourcePort = d.be16();
    const uint16_t destinationPort = d.be16();
    const uint16_t length = d.be16();  // shown only, never a bound
    d.skip(2);                          // checksum, not read

    if (count >= 4) {
        con.write("Ports:");
        con.writeNumber(sourcePort);
        con.write("\xAF");
        con.writeNumber(destinationPort);
    }
    if (count < UdpHeaderLength) {
        con.write(IncompleteHeaderText);
        con.endLine();
        hexDump(st, con, bytes, count);
        return;
    }
    con.write(" Len:");
    con.writeNumber(length);
    con.endLine();

    ByteReader payload = d.rest();
    const uint16_t payloadLength = static_cast<uint16_t>(payload.size());
    if (sourcePort == FspPort || destinationPort == FspPort) {
        con.write("\xB0\xB0" "FSP" "\xB0\xB0");
        con.setAttribute(st.settings.Farbe_Other_textdata);
        textDump(st, con, payload.data(), payloadLength, false);
    } else if (destinationPort == DnsPort) {
        decodeDns(st, con, payload.data(), payloadLength);
    } else {
        hexDump(st, con, payload.data(), payloadLength);
    }
}
