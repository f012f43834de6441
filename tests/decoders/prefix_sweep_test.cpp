// Every prefix of every fixture body, and of variants whose length fields
// lie, decoded twice: with the bytes after the prefix filled with 0x00 and
// with 0xFF. A decoder that reads beyond the bytes it was given shows the
// difference in every build; the prefix itself stands in a buffer of its
// exact size, so that the sanitizer build stops at such a read as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/arp.h"
#include "decoders/dns.h"
#include "decoders/encapsulated.h"
#include "decoders/icmp.h"
#include "decoders/ip.h"
#include "decoders/netrom.h"
#include "decoders/segment.h"
#include "decoders/tcp.h"
#include "decoders/udp.h"
#include "support/decoder_capture.h"
#include "support/ip_builder.h"

namespace {

using net::Bytes;

struct SweepCase {
    std::string name;
    net::BodyDecoder decode;
    std::vector<Bytes> bodies;
    bool bothHeaderSwitches = false;  // the IP family looks at ShowTCPIPHeader
    // The prefix lengths to try; none: every prefix.
    std::vector<std::size_t> cuts = {};
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// The first prefix whose two runs differ, or "" when none does. exact: also
// run each prefix alone in a buffer of its size.
std::string firstPrefixReadingBeyond(net::Capture& capture, const SweepCase& c, bool exact = true) {
    for (bool header : {true, false}) {
        if (!header && !c.bothHeaderSwitches) break;
        capture.settings.ShowTCPIPHeader = header;
        for (std::size_t b = 0; b < c.bodies.size(); ++b) {
            const Bytes& body = c.bodies[b];
            std::vector<std::size_t> lengths = c.cuts;
            if (lengths.empty())
                for (std::size_t n = 0; n <= body.size(); ++n) lengths.push_back(n);
            for (std::size_t n : lengths) {
                if (n > body.size()) continue;
                auto run = [&](uint8_t fill) {
                    Bytes area(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
                    area.resize(n + 64, fill);
                    return capture.run(
                        [&](const DecoderContext& dc) { c.decode(dc, ByteReader(area.data(), n)); });
                };
                const net::Screen zeros = run(0x00);
                const net::Screen ones = run(0xFF);
                if (zeros.lines != ones.lines || zeros.attrs != ones.attrs)
                    return "body " + std::to_string(b) + " cut to " + std::to_string(n) + " bytes" +
                           (header ? "" : " (header off)");
                if (exact) capture.runBody(c.decode, ax25::prefix(body, n));
            }
        }
    }
    return "";
}

void setByte(Bytes& b, std::size_t at, uint8_t v) {
    if (at < b.size()) b[at] = v;
}
void set16(Bytes& b, std::size_t at, uint16_t v) {
    setByte(b, at, static_cast<uint8_t>(v >> 8));
    setByte(b, at + 1, static_cast<uint8_t>(v));
}

// The IP samples with header and total lengths that lie.
std::vector<Bytes> lyingDatagrams() {
    std::vector<Bytes> out;
    for (const ipb::Sample& s : ipb::samples()) {
        if (s.bytes.size() < 20 || (s.bytes[0] >> 4) != 4) continue;
        for (uint8_t words : {0, 1, 4, 5, 6, 15}) {
            for (uint16_t total : {0, 19, 20, 40, 0xFFFF}) {
                Bytes b = s.bytes;
                b[0] = static_cast<uint8_t>(0x40 | words);
                set16(b, 2, total);
                out.push_back(b);
            }
        }
    }
    return out;
}

// The transport part of each IP sample by protocol, with the transport's own
// length fields made to lie too.
struct Transports {
    std::vector<Bytes> tcp, udp, icmp, dns;
};
Transports transports() {
    Transports t;
    for (const ipb::Sample& s : ipb::samples()) {
        if (s.bytes.size() < 20 || (s.bytes[0] >> 4) != 4) continue;
        const std::size_t header = std::size_t(s.bytes[0] & 0x0F) * 4;
        if (header < 20 || header > s.bytes.size()) continue;
        const Bytes payload(s.bytes.begin() + static_cast<std::ptrdiff_t>(header), s.bytes.end());
        switch (s.bytes[9]) {
            case 6:
                t.tcp.push_back(payload);
                for (uint8_t words : {0, 1, 4, 5, 6, 15}) {
                    Bytes lie = payload;
                    setByte(lie, 12, static_cast<uint8_t>(words << 4));
                    t.tcp.push_back(lie);
                }
                break;
            case 17:
                t.udp.push_back(payload);
                if (payload.size() > 8) {
                    const Bytes dns(payload.begin() + 8, payload.end());
                    t.dns.push_back(dns);
                    for (std::size_t at = 12; at < dns.size() && at < 24; ++at) {
                        Bytes lie = dns;
                        lie[at] = 63;  // a label length reaching past the end
                        t.dns.push_back(lie);
                    }
                }
                break;
            case 1:
                t.icmp.push_back(payload);
                break;
            default:
                break;
        }
    }
    return t;
}

std::vector<Bytes> ipSamples() {
    std::vector<Bytes> out;
    for (const ipb::Sample& s : ipb::samples()) out.push_back(s.bytes);
    return out;
}

std::vector<SweepCase> sweepCases() {
    const Transports t = transports();
    return {
        {"arp", decodeArp, net::samples::arp()},
        {"netrom", decodeNetRom, net::samples::netrom()},
        {"netrom of the tarpn capture", decodeNetRom,
         net::bodiesWithPid(ax25::kissPayloadsOfFile(VESK_SOURCE_DIR "/tests/data/tarpn_live.kiss"), 0xCF)},
        {"segment", decodeSegment, net::samples::segment()},
        {"escaped", showEncapsulatedBody, net::samples::escaped()},
        {"ip", decodeIp, ipSamples(), true},
        // The lengths around the header and payload boundaries.
        {"ip with lying lengths",
         decodeIp,
         lyingDatagrams(),
         false,
         {19, 20, 21, 24, 28, 40, 48, 60, 64, 80, 120}},
        {"tcp", decodeTcp, t.tcp, true},
        {"udp", decodeUdp, t.udp},
        {"dns", decodeDns, t.dns},
        {"icmp", decodeIcmp, t.icmp, true},
    };
}

// The sweep itself sees a decoder that reads one byte beyond its bytes.
TEST(PrefixSweepCheck, SeesAReadBeyondTheEnd) {
    const net::BodyDecoder overReading = [](const DecoderContext& dc, ByteReader body) {
        dc.con.writeNumber(body.data()[body.size()]);
    };
    net::Capture capture;
    EXPECT_EQ(firstPrefixReadingBeyond(capture, SweepCase{"over", overReading, {Bytes{1, 2, 3}}}, false),
              "body 0 cut to 0 bytes");
}

class PrefixSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(PrefixSweep, NoDecoderReadsBeyondTheBytesItIsGiven) {
    const SweepCase& c = GetParam();
    ASSERT_FALSE(c.bodies.empty());
    net::Capture capture;
    EXPECT_EQ(firstPrefixReadingBeyond(capture, c), "");
}

INSTANTIATE_TEST_SUITE_P(Decoders, PrefixSweep, ::testing::ValuesIn(sweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& i) {
                             std::string name = i.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
