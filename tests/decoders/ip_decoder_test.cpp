// The IP decoder: label, header line, options, fragments, protocol labels and
// payload lengths, including datagrams whose lengths point outside the frame.
#include "decoders/ip_fixture.h"

#include "decoders/ip.h"

using namespace iptest;

namespace {

const std::string Frag =
    "\xB0\xB0"
    "Frag"
    "\xB0\xB0"
    "id/off: ";

class IpGolden : public GoldenLines {};

TEST_P(IpGolden, ShowsTheLines) { expectTheLines(); }

INSTANTIATE_TEST_SUITE_P(
    Datagrams, IpGolden,
    ::testing::Values(
        Golden{"ip-version6", true, {IP}}, Golden{"ip-version6", false, {IP}},
        // Options: the dump ends its own line, the rest of the header line follows it.
        Golden{"ip-options-first-fragment",
               true,
               {ahead(" totLen:1500 ttl:64 HeaderLen:24 opt:$94 04 00 00   \x94..."),
                " [SPLIT] MF Prio:0 minDelay", Frag + "1A2B/0",
                UDP + "Ports:1025\xAF"
                      "4000 Len:12",
                "61 62 63 64   abcd", ""}},
        Golden{"ip-options-first-fragment",
               false,
               {IP + UDP +
                    "Ports:1025\xAF"
                    "4000 Len:12",
                "61 62 63 64   abcd", ""}},
        Golden{"ip-tos-a8-protocol47",
               true,
               {ahead(" totLen:23 ttl:64 Prio:5 maxThroghput"),
                "\xB0\xB0<47>\xB0"
                "xyz"}},
        Golden{"ip-tos-01-lan",
               true,
               {ahead(" totLen:26 ttl:64 Prio:0"),
                "\xB0\xB0"
                "LAN"
                "\xB0"
                "hi\xFE"
                "Jyo"}},
        // A middle fragment is text, never a TCP header.
        Golden{"ip-middle-fragment",
               true,
               {ahead(" totLen:32 ttl:64 MF"), Frag + "1A2B/1480",
                TCP + "Hello\xFE"
                      "J",
                "World"}},
        Golden{"ip-middle-fragment",
               false,
               {IP + TCP +
                    "Hello\xFE"
                    "J",
                "World"}},
        // A last fragment is decoded like a whole datagram.
        Golden{"ip-last-fragment",
               true,
               {ahead(" totLen:30 ttl:64"),
                UDP + "Ports:1025\xAF"
                      "4000 Len:10",
                "61 62   ab", ""}},
        Golden{"ip-rspf",
               true,
               {ahead(" totLen:23 ttl:64"),
                "\xB0\xB0"
                "RSPF"
                "\xB0",
                "  21", "  44   3", "U,C"}},
        // Lengths that lie.
        Golden{"ip-short-header",
               true,
               {IP + Incomplete, "45 00 00 28 1A 2B 00 00   40 06 00 00   E..(.+.. @...", ""}},
        Golden{"ip-short-header",
               false,
               {IP + Incomplete, "45 00 00 28 1A 2B 00 00   40 06 00 00   E..(.+.. @...", ""}},
        Golden{"ip-header-past-end",
               true,
               {ahead(" totLen:30 ttl:64 HeaderLen:60 opt:$00 01 02 03 04 05 06 07   08 09   ........ .."),
                "", TCP + Incomplete, "  ", ""}},
        Golden{"ip-header-past-end", false, {IP + TCP}},
        Golden{"ip-total-below-header", true, {ahead(" totLen:8 ttl:64"), TCP + Incomplete, "  ", ""}},
        Golden{"ip-header-below-20",
               true,
               {ahead(" totLen:28 ttl:64"), ICMP + "-Unknown type-0x040 Code:01 chksum:0"}},
        Golden{"ip-all-lengths-lie",
               true,
               {ahead(" totLen:65535 ttl:64 HeaderLen:60 opt:$00 01 02   ..."), " [SPLIT]", TCP + Incomplete,
                "  ", ""}}),
    caseName);

TEST(IpDecoder, SplitDatagramHandsOnOnlyTheBytesPresent) {
    // Total length 576, 256 bytes in the frame: 236 UDP bytes, 228 of them payload.
    Shown s = showIp(ipb::sample("ip-split"));
    ASSERT_EQ(s.lines.size(), 18u);
    EXPECT_EQ(s.lines[0], ahead(" totLen:576 ttl:64 [SPLIT]"));
    EXPECT_EQ(s.lines[1], UDP +
                              "Ports:1025\xAF"
                              "4000 Len:556");
    EXPECT_EQ(s.lines[2], "00 01 02 03 04 05 06 07   08 09 0A 0B 0C 0D 0E 0F   ........ ........");
    EXPECT_EQ(s.lines[16], "E0 E1 E2 E3   \xE0\xE1\xE2\xE3");
    EXPECT_EQ(s.lines[17], "");
}

TEST(IpDecoder, ColoursFollowTheHexDumpAndThePayload) {
    Shown s = showIp(ipb::sample("ip-options-first-fragment"));
    EXPECT_TRUE(s.colour(0, IP, HeaderColour));
    EXPECT_TRUE(s.colour(0, " HeaderLen:24 opt:$", HeaderColour));
    EXPECT_TRUE(s.colour(0, "94 04 00 00", DumpColour));
    // After the options dump the decoder writes on in the dump colour.
    EXPECT_TRUE(s.colour(1, " [SPLIT] MF Prio:0 minDelay", DumpColour));
    EXPECT_TRUE(s.colour(2, Frag, DumpColour));
    EXPECT_TRUE(s.colour(3, UDP + "Ports:1025", DumpColour));

    Shown fragment = showIp(ipb::sample("ip-middle-fragment"));
    EXPECT_TRUE(fragment.colour(2, TCP, HeaderColour));
    EXPECT_TRUE(fragment.colour(2, "Hello", TextColour));
    EXPECT_TRUE(fragment.colour(2,
                                "\xFE"
                                "J",
                                CtrlColour));
    EXPECT_TRUE(fragment.colour(3, "World", TextColour));

    // Other protocols are dumped in the colour in force.
    Shown lan = showIp(ipb::sample("ip-tos-01-lan"));
    EXPECT_TRUE(lan.colour(1, "hi", HeaderColour));
    EXPECT_TRUE(lan.colour(1, "yo", HeaderColour));

    Shown rspf = showIp(ipb::sample("ip-rspf"));
    EXPECT_TRUE(rspf.colour(3, "  44   3", HeaderColour));
    EXPECT_TRUE(rspf.colour(4, ",", TextColour));
}

TEST(IpDecoder, HeaderSwitchOffPutsTheLabelsOnOneLine) {
    Shown s = showIp(ipb::sample("tcp-bare-ack"), false);
    EXPECT_EQ(s.lines, (std::vector<std::string>{IP + TCP}));
}

}  // namespace
