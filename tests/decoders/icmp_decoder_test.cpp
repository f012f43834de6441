// The ICMP decoder: echo fields and data, unreachable and source quench with
// the quoted datagram, named and unknown types, short messages and the bound
// on quotes inside quotes.
#include <algorithm>

#include "decoders/icmp.h"
#include "decoders/ip_fixture.h"

using namespace iptest;

namespace {

class IcmpGolden : public GoldenLines {};

TEST_P(IcmpGolden, ShowsTheLines) { expectTheLines(); }

INSTANTIATE_TEST_SUITE_P(
    Messages, IcmpGolden,
    ::testing::Values(
        Golden{"icmp-echo-reply",
               true,
               {back(" totLen:32 ttl:64"), ICMP + "Echo Reply (ping-reply) id:1234 seq:ABCD",
                "70 69 6E 67   ping", ""}},
        // The quoted datagram holds a header and 8 bytes: [SPLIT], and its
        // DNS query is not there at all.
        Golden{"icmp-port-unreachable",
               true,
               {ahead(" totLen:56 ttl:64"),
                ICMP + "Port unreachable, dropped datagram was (part):", back(" totLen:57 ttl:64 [SPLIT]"),
                UDP + "Ports:1025\xAF"
                      "53 Len:37",
                DNS + Incomplete, "  ", ""}},
        Golden{"icmp-port-unreachable",
               false,
               {IP + ICMP + "Port unreachable, dropped datagram was (part):",
                IP + UDP +
                    "Ports:1025\xAF"
                    "53 Len:37",
                DNS + Incomplete, "  ", ""}},
        Golden{"icmp-unreachable-code13",
               true,
               {ahead(" totLen:56 ttl:64"),
                ICMP + "[other:0D, dropped datagram was (part):", back(" totLen:44 ttl:64 [SPLIT]"),
                TCP +
                    "Ports:23\xAF"
                    "1029" +
                    Incomplete,
                "00 17 04 05 01 02 03 04     ........ ", ""}},
        Golden{"icmp-source-quench",
               true,
               {ahead(" totLen:56 ttl:64"),
                ICMP + " Source-Quench, dropped datagram was (part):", back(" totLen:40 ttl:64 [SPLIT]"),
                TCP +
                    "Ports:1029\xAF"
                    "23" +
                    Incomplete,
                "04 05 00 17 01 02 03 04     ........ ", ""}},
        Golden{"icmp-unknown-type",
               true,
               {ahead(" totLen:28 ttl:64"), ICMP + "-Unknown type-0x01E Code:00 chksum:4660"}},
        // Time Exceeded carries a quote too, but only its name is shown.
        Golden{"icmp-time-exceeded", true, {ahead(" totLen:56 ttl:64"), ICMP + "Time Exceed"}},
        // Shorter than the 8-byte header: no echo data, no quote.
        Golden{"icmp-short", true, {ahead(" totLen:24 ttl:64"), ICMP + Incomplete, "08 00 00 00   ....", ""}},
        Golden{"icmp-unreachable-empty-quote",
               true,
               {ahead(" totLen:28 ttl:64"), ICMP + "Host unreachable, dropped datagram was (part):", IP}}),
    caseName);

TEST(IcmpDecoder, EchoRequestShowsIdSequenceAndData) {
    Shown s = showIp(ipb::sample("icmp-echo-request"));
    ASSERT_EQ(s.lines.size(), 7u);
    EXPECT_EQ(s.lines[0], ahead(" totLen:84 ttl:64 DF"));
    EXPECT_EQ(s.lines[1], ICMP + "Echo request (ping) id:0001 seq:0005");
    EXPECT_EQ(s.lines[2], "00 01 02 03 04 05 06 07   08 09 0A 0B 0C 0D 0E 0F   ........ ........");
    EXPECT_EQ(s.lines[5], "30 31 32 33 34 35 36 37     01234567 ");
    EXPECT_EQ(s.lines[6], "");
    EXPECT_TRUE(s.colour(1, "Echo request (ping) id:0001 seq:0005", HeaderColour));
    EXPECT_TRUE(s.colour(2, "00 01 02", DumpColour));
}

TEST(IcmpDecoder, ColoursAfterOptionsAndInTheQuote) {
    // After the outer options dump the reason is written in the dump colour;
    // the quoted datagram starts again in the header colour.
    ipb::Ipv4 outer;
    outer.protocol = 1;
    outer.options = ipb::bytes({1, 1, 1, 0});
    ipb::Bytes quoted = ipb::ipv4(ipb::Ipv4{.protocol = 17}, ipb::udp(ipb::Udp{1025, 4000}));
    Shown s = showIp(ipb::ipv4(outer, ipb::icmpQuote(3, 1, quoted)));
    ASSERT_GE(s.lines.size(), 5u);
    EXPECT_EQ(s.lines[2], ICMP + "Host unreachable, dropped datagram was (part):");
    EXPECT_TRUE(s.colour(2, s.lines[2], DumpColour));
    EXPECT_TRUE(s.colour(3, IP + Ahead + " totLen:28 ttl:64", HeaderColour));
    EXPECT_TRUE(s.colour(4, UDP + "Ports:1025", HeaderColour));

    // Echo data is a dump in the dump colour, after a line ended in the text colour.
    Shown echo = showIp(ipb::sample("icmp-echo-reply"));
    EXPECT_TRUE(echo.colour(1, ICMP + "Echo Reply (ping-reply)", HeaderColour));
    EXPECT_TRUE(echo.colour(2, "70 69 6E 67", DumpColour));
}

TEST(IcmpDecoder, TypeNamesAndUnreachableCodes) {
    struct Case {
        uint8_t type, code;
        std::string text;
    };
    const Case cases[] = {
        {5, 0, "Redirect"},
        {12, 0, "Param Prob"},
        {13, 0, "Timestamp"},
        {14, 0, "Time Reply"},
        {15, 0, "Info Request"},
        {16, 0, "Info Reply"},
        {17, 0, "Adress Mask Request"},
        {18, 0, "Adress Mask Reply"},
        {3, 0, "Network unreachable, dropped datagram was (part):"},
        {3, 2, "Protocol unreachable, dropped datagram was (part):"},
        {3, 4, "Fragm.needed but DF set, dropped datagram was (part):"},
        {3, 5, "Source route failed, dropped datagram was (part):"},
        {3, 6, "Dest.Network unknown, dropped datagram was (part):"},
        {3, 7, "Dest.Host unknown, dropped datagram was (part):"},
        {3, 8, "Source Host isolated, dropped datagram was (part):"},
        {3, 9, "[other:09, dropped datagram was (part):"},
        {3, 0xFF, "[other:FF, dropped datagram was (part):"},
        {0xFF, 0xAB, "-Unknown type-0x0FF Code:AB chksum:"},
    };
    for (const Case& c : cases) {
        ipb::Bytes d = ipb::ipv4(ipb::Ipv4{.protocol = 1}, ipb::icmp(c.type, c.code, {}));
        Shown s = showIp(d);
        ASSERT_GE(s.lines.size(), 2u);
        EXPECT_EQ(s.lines[1].substr(0, ICMP.size() + c.text.size()), ICMP + c.text)
            << int(c.type) << "/" << int(c.code);
    }
}

// Each level quotes the whole of the next one: the quotes are decoded down to
// the fixed depth and the rest is shown as a hex dump.
TEST(IcmpDecoder, QuotesInsideQuotesStopAtTheNestingBound) {
    Shown s = showIp(ipb::sample("icmp-nested-deep"));
    long labels = std::count_if(s.lines.begin(), s.lines.end(),
                                [](const std::string& l) { return l.rfind(IP, 0) == 0; });
    EXPECT_EQ(labels, 1 + MaxIpNesting);
    long unreachable = std::count_if(s.lines.begin(), s.lines.end(), [](const std::string& l) {
        return l == ICMP + "Port unreachable, dropped datagram was (part):";
    });
    EXPECT_EQ(unreachable, 1 + MaxIpNesting);
    // Below the last one decoded: the rest of the quote as a dump, starting
    // with the next quoted header (45 00 ...).
    auto last =
        std::find(s.lines.rbegin(), s.lines.rend(), ICMP + "Port unreachable, dropped datagram was (part):");
    ASSERT_NE(last, s.lines.rend());
    const std::string& dump = *(last.base());
    EXPECT_EQ(dump.substr(0, 6), "45 00 ");
}

TEST(IcmpDecoder, ShortMessagesGivenDirectlyReadNothingBeyond) {
    for (uint8_t type : {0, 3, 4, 8, 11, 30}) {
        ipb::Bytes m = ipb::icmp(type, 3, ipb::sample("tcp-bare-ack"));
        for (std::size_t n = 0; n <= m.size(); ++n) {
            Shown s = show(ipb::prefix(m, n), decodeIcmp);
            ASSERT_FALSE(s.lines.empty());
            if (n < 8) {
                EXPECT_EQ(s.lines[0], Incomplete) << int(type) << " " << n;
            }
        }
    }
}

}  // namespace
