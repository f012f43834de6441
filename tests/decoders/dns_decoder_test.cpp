// The DNS query summary: counts, flags and the question-name walk, with names
// that are compressed, cut by the end of the message or full of control bytes.
#include "decoders/dns.h"
#include "decoders/ip_fixture.h"

using namespace iptest;

namespace {

const std::string Counts = DNS + "1 Frage(n), 0 Antworte(n),  recurs.desir.   ";

class DnsGolden : public GoldenLines {};

TEST_P(DnsGolden, ShowsTheLines) { expectTheLines(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, DnsGolden,
    ::testing::Values(
        Golden{"dns-query",
               true,
               {ahead(" totLen:57 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "53 Len:37",
                Counts + "example.org.", ""}},
        Golden{"dns-all-flags",
               true,
               {ahead(" totLen:49 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "53 Len:29",
                DNS + "2 Frage(n), 3 Antworte(n),  Autho. Trunc. recurs.desir. recurs.avail.   a.b.", ""}},
        // A name that starts with a compression pointer shows nothing.
        Golden{"dns-pointer",
               true,
               {ahead(" totLen:46 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "53 Len:26",
                Counts, ""}},
        // A label cut by the end of the message: its bytes there, no dot.
        Golden{"dns-name-past-end",
               true,
               {ahead(" totLen:48 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "53 Len:28",
                Counts + "www.abc", ""}},
        Golden{"dns-name-unended",
               true,
               {ahead(" totLen:44 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "53 Len:24",
                Counts + "www.", ""}},
        Golden{"dns-short",
               true,
               {ahead(" totLen:34 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "53 Len:14",
                DNS + Incomplete, "12 34 01 00 00 01   .4....", ""}}),
    caseName);

TEST(DnsDecoder, NameBytesAreDrawnAsGlyphsAndNeverMoveTheCursor) {
    TestProgram p;
    ipb::Bytes d = ipb::sample("dns-control-label");
    decodeIp(DecoderContext{p.screen, p.st.settings}, net::view(d));
    // The header line, the UDP line, then the DNS line with CR and LF in it.
    EXPECT_EQ(p.trafficRow(3), Counts + "a\r\nb.");
    EXPECT_EQ(p.trafficRow(4), "");
    EXPECT_EQ(p.screen.row(), 4);
    EXPECT_EQ(p.screen.column(), 1);

    Shown s = showIp(d);
    ASSERT_EQ(s.lines.size(), 4u);
    EXPECT_TRUE(s.colour(2, "a\r\nb.", HeaderColour));
}

TEST(DnsDecoder, FlagsEachOnItsOwn) {
    const std::pair<uint16_t, std::string> flags[] = {
        {0x0400, " Autho."},        {0x0200, " Trunc."}, {0x0100, " recurs.desir."},
        {0x0080, " recurs.avail."}, {0x8000, ""},
    };
    for (const auto& [mask, text] : flags) {
        ipb::Dns h;
        h.flags = mask;
        ipb::Bytes m = ipb::dnsQuery(h, "x");
        Shown s = show(m, decodeDns);
        EXPECT_EQ(s.lines[0], DNS + "1 Frage(n), 0 Antworte(n), " + text + "   x.") << mask;
    }
}

TEST(DnsDecoder, LabelLengthsFrom64OnEndTheWalk) {
    for (int b : {64, 0x80, 0xC0, 0xFF}) {
        ipb::Bytes m = ipb::dns(ipb::Dns{}, ipb::bytes({2, 'a', 'b', b, 'c', 'd', 0}));
        Shown s = show(m, decodeDns);
        EXPECT_EQ(s.lines[0], Counts + "ab.") << b;
    }
    // 63 is still a label.
    ipb::Bytes m = ipb::dns(ipb::Dns{}, ipb::concat(ipb::bytes({63}), ipb::Bytes(63, 'z')));
    Shown s = show(m, decodeDns);
    EXPECT_EQ(s.lines[0], Counts + std::string(63, 'z') + ".");
}

}  // namespace
