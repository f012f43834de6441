// The UDP decoder: the ports line, FSP text, DNS queries, the hex-dump
// default, and datagrams that are short or whose length field lies.
#include "decoders/ip_fixture.h"
#include "decoders/udp.h"

using namespace iptest;

namespace {

class UdpGolden : public GoldenLines {};

TEST_P(UdpGolden, ShowsTheLines) { expectTheLines(); }

INSTANTIATE_TEST_SUITE_P(Datagrams, UdpGolden,
                         ::testing::Values(
                             // FSP: text without line breaks at CR or LF.
                             Golden{"udp-fsp",
                                    true,
                                    {ahead(" totLen:34 ttl:64"),
                                     UDP + "Ports:21\xAF"
                                           "2000 Len:14",
                                     "\xB0\xB0"
                                     "FSP"
                                     "\xB0\xB0"
                                     "ab\xFE"
                                     "Jcd"}},
                             Golden{"udp-empty",
                                    true,
                                    {ahead(" totLen:28 ttl:64"),
                                     UDP + "Ports:1025\xAF"
                                           "4000 Len:8",
                                     "  ", ""}},
                             // The UDP line does not depend on the header switch.
                             Golden{"udp-empty",
                                    false,
                                    {IP + UDP +
                                         "Ports:1025\xAF"
                                         "4000 Len:8",
                                     "  ", ""}},
                             Golden{"udp-short",
                                    true,
                                    {ahead(" totLen:26 ttl:64"),
                                     UDP +
                                         "Ports:1025\xAF"
                                         "53" +
                                         Incomplete,
                                     "04 01 00 35 00 08   ...5..", ""}},
                             // Only the count bounds the payload, never the length field.
                             Golden{"udp-length-lies",
                                    true,
                                    {ahead(" totLen:32 ttl:64"),
                                     UDP + "Ports:1025\xAF"
                                           "4000 Len:1000",
                                     "77 78 79 7A   wxyz", ""}}),
                         caseName);

TEST(UdpDecoder, DnsReplyIsAHexDump) {
    Shown s = showIp(ipb::sample("dns-reply"));
    ASSERT_EQ(s.lines.size(), 6u);
    EXPECT_EQ(s.lines[1], UDP +
                              "Ports:53\xAF"
                              "1025 Len:53");
    EXPECT_EQ(s.lines[2], "12 34 81 80 00 01 00 01   00 00 00 00 07 65 78 61   .4\x81\x80.... .....exa");
    EXPECT_EQ(s.lines[4], "01 00 01 00 00 0E 10 00   04 2C 82 01 09   ........ .,\x82..");
    EXPECT_TRUE(s.colour(2, "12 34", DumpColour));
}

TEST(UdpDecoder, FspColours) {
    Shown s = showIp(ipb::sample("udp-fsp"));
    EXPECT_TRUE(s.colour(2,
                         "\xB0\xB0"
                         "FSP"
                         "\xB0\xB0",
                         HeaderColour));
    EXPECT_TRUE(s.colour(2, "ab", TextColour));
    EXPECT_TRUE(s.colour(2,
                         "\xFE"
                         "J",
                         CtrlColour));
    EXPECT_TRUE(s.colour(2, "cd", TextColour));
}

TEST(UdpDecoder, DestinationPort21IsFspToo) {
    ipb::Bytes d = ipb::ipv4(ipb::Ipv4{.protocol = 17}, ipb::udp(ipb::Udp{2000, 21}, ipb::bytes("q")));
    EXPECT_EQ(showIp(d, false).lines, (std::vector<std::string>{IP + UDP +
                                                                    "Ports:2000\xAF"
                                                                    "21 Len:9",
                                                                "\xB0\xB0"
                                                                "FSP"
                                                                "\xB0\xB0"
                                                                "q"}));
}

TEST(UdpDecoder, TooShortForTheHeaderGivenDirectly) {
    ipb::Bytes u = ipb::udp(ipb::Udp{}, ipb::bytes("abc"));
    for (std::size_t n = 0; n < 8; ++n) {
        Shown s = show(ipb::prefix(u, n), decodeUdp);
        ASSERT_EQ(s.lines.size(), 3u) << n;
        EXPECT_EQ(s.lines[0], (n >= 4 ? "Ports:1025\xAF"
                                        "53"
                                      : "") +
                                  Incomplete)
            << n;
    }
}

}  // namespace
