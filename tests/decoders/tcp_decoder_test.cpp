// The TCP decoder: header line, flags, options, service labels, the convers
// chat line, and segments that are short or whose data offset lies.
#include "decoders/ip_fixture.h"
#include "decoders/tcp.h"

using namespace iptest;

namespace {

std::string label(const std::string& name) { return "\xB0\xB0" + name + "\xB0\xB0"; }
const std::string Options =
    "\xB0\xB0"
    "Options"
    "\xB0";

class TcpGolden : public GoldenLines {};

TEST_P(TcpGolden, ShowsTheLines) { expectTheLines(); }

INSTANTIATE_TEST_SUITE_P(
    Segments, TcpGolden,
    ::testing::Values(
        // A bare acknowledgement leaves its line open.
        Golden{"tcp-bare-ack",
               true,
               {ahead(" totLen:40 ttl:64"), TCP + "Ports:1029\xAF"
                                                  "23 seq:01020304 ack:0A0B0C0D Wind.:0800"}},
        Golden{"tcp-bare-ack", false, {IP + TCP}},
        Golden{"tcp-syn-options",
               true,
               {ahead(" totLen:44 ttl:64"),
                TCP + "Ports:1029\xAF"
                      "23 TcpLen:24 seq:01020304 SYN Wind.:0800",
                Options + "02 04 01 00   ....", ""}},
        Golden{"tcp-syn-options", false, {IP + TCP, Options + "02 04 01 00   ....", ""}},
        Golden{"tcp-telnet",
               true,
               {ahead(" totLen:45 ttl:64"),
                TCP + "Ports:1029\xAF"
                      "23 seq:01020304 ack:0A0B0C0D PSH Wind.:0800",
                label("TelNet") + "hello"}},
        Golden{"tcp-telnet", false, {IP + TCP, label("TelNet") + "hello"}},
        // The source port's label wins; the convers marker is not looked for.
        Golden{"tcp-telnet-to-convers",
               true,
               {ahead(" totLen:63 ttl:64"),
                TCP + "Ports:23\xAF"
                      "3600 seq:01020304 Wind.:0800",
                label("TelNet") + "/-\x80"
                                  "CMSGdk0xyz oe1abc hi"}},
        Golden{"tcp-convers",
               true,
               {ahead(" totLen:72 ttl:64"),
                TCP + "Ports:1030\xAF"
                      "3600 seq:01020304 ack:00000000 PSH Wind.:0800",
                label("ppConvers") + "<oe1abc:dk0xyz> Hallo Welt\r"}},
        // A convers port without the marker: the payload as text.
        Golden{"tcp-convers-plain-text",
               true,
               {ahead(" totLen:45 ttl:64"),
                TCP + "Ports:1030\xAF"
                      "6810 seq:01020304 Wind.:0800",
                label("ConversD") + "/who\xFE"}},
        Golden{"tcp-all-flags",
               true,
               {ahead(" totLen:40 ttl:64"),
                TCP + "Ports:1029\xAF"
                      "23 seq:01020304 ack:0A0B0C0D FIN SYN RST PSH Wind.:FFFF Urg.P.:0042"}},
        // Short segments and lying data offsets.
        Golden{"tcp-short",
               true,
               {ahead(" totLen:32 ttl:64"),
                TCP +
                    "Ports:1029\xAF"
                    "23" +
                    Incomplete,
                "04 05 00 17 01 02 03 04   00 00 00 00   ........ ....", ""}},
        Golden{"tcp-short", false, {IP + TCP}},
        Golden{"tcp-ports-only", true, {ahead(" totLen:23 ttl:64"), TCP + Incomplete, "04 05 00   ...", ""}},
        Golden{"tcp-ports-only", false, {IP + TCP}},
        Golden{"tcp-offset-past-end",
               true,
               {ahead(" totLen:50 ttl:64"),
                TCP + "Ports:1029\xAF"
                      "23 TcpLen:60 seq:01020304 Wind.:0800",
                Options + "00 01 02 03 04 05 06 07   08 09   ........ ..", ""}},
        Golden{"tcp-offset-below-20",
               true,
               {ahead(" totLen:45 ttl:64"),
                TCP +
                    "Ports:1029\xAF"
                    "23" +
                    Incomplete,
                "04 05 00 17 01 02 03 04   00 00 00 00 40 00 08 00   ........ ....@...",
                "00 00 00 00 68 65 6C 6C   6F   ....hell o", ""}},
        // Unflagged with the header off: the payload starts inside the header.
        Golden{"tcp-offset-below-20", false, {IP + TCP, label("TelNet") + "@@@@hello"}}),
    caseName);

TEST(TcpDecoder, ConversLineColoursAndReceivedBytes) {
    Shown s = showIp(ipb::sample("tcp-convers"));
    EXPECT_TRUE(s.colour(2, label("ppConvers") + "<oe1abc:dk0xyz> ", HeaderColour));
    EXPECT_TRUE(s.colour(2, "Hallo Welt\r", TextColour));

    // On the screen the CR of the message is a glyph: nothing moves.
    TestProgram p;
    ipb::Bytes d = ipb::sample("tcp-convers");
    decodeIp(DecoderContext{p.screen, p.st.settings}, net::view(d));
    std::string row = p.trafficRow(3);
    EXPECT_EQ(row, label("ppConvers") + "<oe1abc:dk0xyz> Hallo Welt\r");
    EXPECT_EQ(p.screen.row(), 3);
    EXPECT_EQ(p.screen.column(), static_cast<int>(row.size()) + 1);
}

TEST(TcpDecoder, ColoursOfTheHeaderOptionsLabelAndPayload) {
    // No options: label in the header colour, the payload as text.
    Shown telnet = showIp(ipb::sample("tcp-telnet"));
    EXPECT_TRUE(telnet.colour(1, TCP + "Ports:1029", HeaderColour));
    EXPECT_TRUE(telnet.colour(2, label("TelNet"), HeaderColour));
    EXPECT_TRUE(telnet.colour(2, "hello", TextColour));

    // Options and a payload: the options label in the header colour, then the
    // dump, an empty line, and the service label in the dump colour.
    ipb::Tcp t;
    t.flags = ipb::tcpflag::ACK | ipb::tcpflag::PSH;
    t.options = ipb::bytes({1, 1, 1, 0});
    Shown s = showIp(ipb::ipv4(ipb::Ipv4{}, ipb::tcp(t, ipb::bytes("hi"))));
    ASSERT_EQ(s.lines.size(), 5u);
    EXPECT_EQ(s.lines[2], Options + "01 01 01 00   ....");
    EXPECT_EQ(s.lines[3], "");
    EXPECT_EQ(s.lines[4], label("TelNet") + "hi");
    EXPECT_TRUE(s.colour(1, " TcpLen:24", HeaderColour));
    EXPECT_TRUE(s.colour(2, Options, HeaderColour));
    EXPECT_TRUE(s.colour(2, "01 01 01 00", DumpColour));
    EXPECT_TRUE(s.colour(4, label("TelNet"), DumpColour));
    EXPECT_TRUE(s.colour(4, "hi", TextColour));
}

TEST(TcpDecoder, ConversWordsAndMessageComeFromTheMarkerLine) {
    struct Case {
        std::string payload, shown;
    };
    const Case cases[] = {
        {"A B text", "<B:A> text"},
        {"  A   B rest  ", "<B:A> rest  "},
        {"\"x y\" B msg", "<B:x y> msg"},
        {"only", "<:only> "},
        {"", "<:> "},
    };
    for (const Case& c : cases) {
        ipb::Bytes d = ipb::ipv4(
            ipb::Ipv4{},
            ipb::tcp(ipb::Tcp{1030, 3610}, ipb::concat(ipb::conversMarker(), ipb::bytes(c.payload))));
        Shown s = showIp(d);
        ASSERT_EQ(s.lines.size(), 3u) << c.payload;
        EXPECT_EQ(s.lines[2], label("conversD") + c.shown) << c.payload;
    }
}

TEST(TcpDecoder, ConversTextIsCutAt255Bytes) {
    ipb::Bytes text(300, 'x');
    ipb::Bytes d = ipb::ipv4(
        ipb::Ipv4{}, ipb::tcp(ipb::Tcp{1030, 3612},
                              ipb::concat(ipb::conversMarker(), ipb::concat(ipb::bytes("a b "), text))));
    Shown s = showIp(d);
    ASSERT_EQ(s.lines.size(), 3u);
    // 255 bytes taken: the marker (7) and "a b " (4) leave 244 of the x.
    EXPECT_EQ(s.lines[2], label("ConversD") + "<b:a> " + std::string(244, 'x'));
}

TEST(TcpDecoder, DestinationPortLabelWhenTheSourceHasNone) {
    ipb::Bytes d = ipb::ipv4(ipb::Ipv4{}, ipb::tcp(ipb::Tcp{4000, 80}, ipb::bytes("GET /")));
    Shown s = showIp(d, false);
    EXPECT_EQ(s.lines, (std::vector<std::string>{IP + TCP, label("WWW") + "GET /"}));
    // No label at all: the payload follows on its own line.
    ipb::Bytes none = ipb::ipv4(ipb::Ipv4{}, ipb::tcp(ipb::Tcp{4000, 4001}, ipb::bytes("x")));
    EXPECT_EQ(showIp(none, false).lines, (std::vector<std::string>{IP + TCP, "x"}));
}

}  // namespace
