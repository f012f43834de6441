// Every prefix of every sample datagram, and of variants whose length fields
// lie, decoded on exact-size buffers (run under AddressSanitizer and
// UndefinedBehaviorSanitizer in the sanitizer build): nothing is read outside
// the bytes given and the output stays bounded by them.
#include "decoders/dns.h"
#include "decoders/icmp.h"
#include "decoders/ip_fixture.h"
#include "decoders/tcp.h"
#include "decoders/udp.h"

using namespace iptest;

namespace {

using Decoder = void (*)(ProgramState&, Console&, const uint8_t*, int32_t);

void viaIp(ProgramState& st, Console& con, const uint8_t* b, int32_t n) { decodeIp(st, con, b, n); }
void viaTcp(ProgramState& st, Console& con, const uint8_t* b, int32_t n) {
    decodeTcp(st, con, b, static_cast<uint16_t>(n));
}
void viaUdp(ProgramState& st, Console& con, const uint8_t* b, int32_t n) {
    decodeUdp(st, con, b, static_cast<uint16_t>(n));
}
void viaIcmp(ProgramState& st, Console& con, const uint8_t* b, int32_t n) {
    decodeIcmp(st, con, b, static_cast<uint16_t>(n), 0);
}
void viaDns(ProgramState& st, Console& con, const uint8_t* b, int32_t n) {
    decodeDns(st, con, b, static_cast<uint16_t>(n));
}

// Decodes every prefix, with the header switch on and, for the decoders that
// look at it, off.
void sweep(Harness& h, const std::string& name, const ipb::Bytes& bytes, Decoder decode, bool bothSwitches = true) {
    for (bool header : {true, false}) {
        if (!header && !bothSwitches) break;
        for (std::size_t n = 0; n <= bytes.size(); ++n) {
            Shown s = h.run(ipb::prefix(bytes, n), decode, header);
            ASSERT_FALSE(s.lines.empty()) << name << " prefix " << n;
            // No decoder writes more lines than it was given bytes (plus the
            // labels and header lines of a few quoted levels).
            EXPECT_LE(s.lines.size(), n + 12) << name << " prefix " << n;
        }
    }
}

void setByte(ipb::Bytes& b, std::size_t at, uint8_t v) {
    if (at < b.size()) b[at] = v;
}
void set16(ipb::Bytes& b, std::size_t at, uint16_t v) {
    setByte(b, at, static_cast<uint8_t>(v >> 8));
    setByte(b, at + 1, static_cast<uint8_t>(v));
}

TEST(IpPrefixSweep, EveryPrefixOfEverySample) {
    Harness h;
    for (const ipb::Sample& s : ipb::samples()) {
        sweep(h, s.name, s.bytes, viaIp);
        Shown whole = showIp(s.bytes);
        EXPECT_EQ(whole.lines[0].substr(0, IP.size()), IP) << s.name;
    }
}

TEST(IpPrefixSweep, LyingHeaderAndTotalLengths) {
    const uint8_t headerWords[] = {0, 1, 4, 5, 6, 15};
    const uint16_t totals[] = {0, 19, 20, 40, 0xFFFF};
    Harness h;
    for (const ipb::Sample& s : ipb::samples()) {
        if (s.bytes.size() < 20 || (s.bytes[0] >> 4) != 4) continue;
        const std::size_t cuts[] = {19, 20, 21, 24, 28, 40, 48, 60, 64, s.bytes.size() - 1, s.bytes.size()};
        for (uint8_t words : headerWords) {
            ipb::Bytes b = s.bytes;
            b[0] = static_cast<uint8_t>(0x40 | words);
            for (uint16_t total : totals) {
                set16(b, 2, total);
                for (std::size_t n : cuts) {
                    if (n > b.size()) continue;
                    Shown shown = h.run(ipb::prefix(b, n), viaIp);
                    ASSERT_FALSE(shown.lines.empty());
                    EXPECT_LE(shown.lines.size(), n + 12) << s.name;
                }
            }
        }
    }
}

// The transport part of each sample straight into its decoder, every prefix,
// with the transport's own length fields made to lie too.
TEST(IpPrefixSweep, TransportDecodersOnTheirOwn) {
    Harness h;
    for (const ipb::Sample& s : ipb::samples()) {
        if (s.bytes.size() < 20 || (s.bytes[0] >> 4) != 4) continue;
        std::size_t header = std::size_t(s.bytes[0] & 0x0F) * 4;
        if (header < 20 || header > s.bytes.size()) continue;
        ipb::Bytes payload(s.bytes.begin() + static_cast<std::ptrdiff_t>(header), s.bytes.end());
        switch (s.bytes[9]) {
        case 6:
            sweep(h, s.name, payload, viaTcp);
            for (uint8_t words : {0, 1, 4, 5, 6, 15}) {
                ipb::Bytes lie = payload;
                setByte(lie, 12, static_cast<uint8_t>(words << 4));
                sweep(h, s.name + " offset", lie, viaTcp);
            }
            break;
        case 17:
            sweep(h, s.name, payload, viaUdp, false);
            if (payload.size() > 8) {
                ipb::Bytes dns(payload.begin() + 8, payload.end());
                sweep(h, s.name + " dns", dns, viaDns, false);
                for (std::size_t at = 12; at < dns.size() && at < 24; ++at) {
                    ipb::Bytes lie = dns;
                    lie[at] = 63;  // a label length reaching past the end
                    sweep(h, s.name + " label", lie, viaDns, false);
                }
            }
            break;
        case 1: sweep(h, s.name, payload, viaIcmp); break;
        default: break;
        }
    }
}

}  // namespace
