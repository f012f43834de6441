#include "decoders/dns.h"

#include "decoders/dumps.h"
#include "decoders/ip.h"

namespace {

struct FlagText {
    uint16_t mask;
    const char* text;
};

constexpr FlagText DnsFlags[] = {
    {0x0400, " Autho."},
    {0x0200, " Trunc."},
    {0x0100, " recurs.desir."},
    {0x0080, " recurs.avail."},
};

constexpr uint16_t DnsHeaderLength = 12;
constexpr uint8_t MaxLabelLength = 63;

}  // namespace

void decodeDns(const DecoderContext& dc, ByteReader m) {
    Console& con = dc.con;
    con.write(
        "\xB0\xB0"
        "DNS"
        "\xB0\xB0");
    if (m.size() < DnsHeaderLength) {
        con.write(IncompleteHeaderText);
        con.endLine();
        hexDump(dc, m);
        return;
    }
    m.skip(2);  // identifier
    const uint16_t flags = m.be16();
    const uint16_t questions = m.be16();
    const uint16_t answers = m.be16();
    m.skip(4);  // authority and additional counts

    con.writeNumber(questions);
    con.write(" Frage(n), ");
    con.writeNumber(answers);
    con.write(" Antworte(n), ");
    for (const FlagText& f : DnsFlags)
        if (flags & f.mask) con.write(f.text);
    con.write("   ");

    // Every turn consumes the length byte at least.
    while (!m.atEnd()) {
        const uint8_t length = m.u8();
        if (length == 0 || length > MaxLabelLength) break;
        ByteReader label = m.take(length);
        con.writeReceived(label.data(), label.size());
        if (label.size() < length) break;  // cut by the end of the message
        con.write(".");
    }
    con.endLine();
}
