#include "decoders/netrom.h"

#include <gtest/gtest.h>

#include "decoders/segment.h"
#include "support/decoder_capture.h"

namespace {

using net::Bytes;
using net::cp;
namespace colour = net::colour;

net::Screen decodeNetRomBytes(const Bytes& body) { return net::captureBody(decodeNetRom, body); }

net::NetRom info(uint8_t opcode, Bytes payload = {}) {
    return net::samples::circuitPacket(opcode, std::move(payload));
}

struct HeaderCase {
    const char* name;
    net::NetRom packet;
    std::vector<std::string> lines;  // UTF-8; the last is the open line
};

TEST(NetRom, HeaderLineForEveryOpcodeAndFlag) {
    const std::string hdr = "\u2591\u2591Net/ROM\u2591DB0AAA-5 \u00BB DB0BBB-7 <";
    const HeaderCase cases[] = {
        {"info with text",
         info(net::op::Info, net::text("hello\r")),
         {hdr + "Info>   ttl:25 Ind:3 ID:17 R:4 S:5", "hello\u25A0"}},
        {"info without payload", info(net::op::Info), {hdr + "Info>   ttl:25 Ind:3 ID:17 R:4 S:5"}},
        {"more wins over choke", info(0xA5), {hdr + "Info>  [More]  ttl:25 Ind:3 ID:17 R:4 S:5"}},
        {"nak wins over choke", info(0xC5), {hdr + "Info>  [NAK]  ttl:25 Ind:3 ID:17 R:4 S:5"}},
        {"choke alone", info(0x85), {hdr + "Info>  [Choke]  ttl:25 Ind:3 ID:17 R:4 S:5"}},
        {"info ack", info(net::op::InfoAck), {hdr + "InfAck>   ttl:25 Ind:3 ID:17 R:4"}},
        {"disconnect request", info(net::op::DisReq), {hdr + "DisReq>   ttl:25 Ind:3 ID:17"}},
        {"disconnect ack", info(net::op::DisAck), {hdr + "DisAck>   ttl:25 Ind:3 ID:17"}},
        {"connect ack",
         info(net::op::ConAck, Bytes{7}),
         {hdr + "ConAck>   ttl:25 L4-Gr\u00F6\u00DFe:7 ", "G"}},
        {"connect ack without window", info(net::op::ConAck), {hdr + "ConAck>   ttl:25"}},
        {"unknown opcode", info(0x0B), {hdr + "\u00BF OPCode: 11>   ttl:25"}},
        {"unknown opcode with choke", info(0x8B), {hdr + "\u00BF OPCode: 139>  [Choke]  ttl:25"}},
        {"opcode 15 with all flags", info(0xEF), {hdr + "\u00BF OPCode: 239>  [More]  ttl:25"}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const net::Screen s = decodeNetRomBytes(net::netrom(c.packet));
        std::vector<std::string> expected;
        for (const std::string& l : c.lines) expected.push_back(cp(l));
        EXPECT_EQ(s.lines, expected);
        EXPECT_TRUE(s.lineColour(0, colour::NetRom));
    }
}

TEST(NetRom, InfoPayloadIsTextInItsOwnColourWithLineBreaks) {
    const net::Screen s = decodeNetRomBytes(net::netrom(info(net::op::Info, net::text("ab\r\ncd"))));
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[1], cp("ab\u25A0J"));
    EXPECT_EQ(s.lines[2], "cd");
    EXPECT_TRUE(s.colourOf(1, 0, 2, colour::TextData));
    EXPECT_TRUE(s.colourOf(1, 2, 2, colour::Ctrl));
    EXPECT_TRUE(s.lineColour(2, colour::TextData));
}

TEST(NetRom, ConnectRequestShowsOriginOnASecondLine) {
    net::NetRom n = info(net::op::ConReq, net::connectRequestPayload(4, "DL1USR-3", "DB0ORG-2"));
    n.circuitIndex = 1;
    n.circuitId = 2;
    const Bytes body = net::netrom(n);
    const net::Screen s = decodeNetRomBytes(body);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], cp("\u2591\u2591Net/ROM\u2591DB0AAA-5 \u00BB DB0BBB-7 <ConReq>   ttl:25"));
    EXPECT_EQ(s.lines[1], cp(" DB0ORG-2\u00BBDL1USR-3 L4-Gr\u00F6\u00DFe:4  Ind:1 ID:2"));
    EXPECT_TRUE(s.lineColour(1, colour::NetRom));
    // The fifteen bytes after the header are shown as they are, one glyph each.
    EXPECT_EQ(s.lines[2].size(), 15u);
    EXPECT_EQ(s.lines[2][0], 'D');  // window 4 as a control character
    EXPECT_TRUE(s.colourOf(2, 0, 1, colour::Ctrl));

    // Cut before the end of the originating node: no second line, window kept.
    const net::Screen cut = decodeNetRomBytes(net::prefix(body, 34));
    EXPECT_EQ(cut.lines[0], cp("\u2591\u2591Net/ROM\u2591DB0AAA-5 \u00BB DB0BBB-7 <ConReq>   ttl:25 "
                               "L4-Gr\u00F6\u00DFe:4  Ind:1 ID:2"));
    EXPECT_EQ(cut.lines.size(), 2u);
}

TEST(NetRom, TransitProbeToL3rttIsShownOnOneLineInTheHeaderColour) {
    net::NetRom n = info(net::op::Info, net::text("L3RTT: 11 22\r\nx"));
    n.destination = "L3RTT";
    net::Screen s = decodeNetRomBytes(net::netrom(n));
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0],
              cp("\u2591\u2591Net/ROM\u2591DB0AAA-5 \u00BB L3RTT  <Info>   ttl:25 Ind:3 ID:17 R:4 S:5"));
    EXPECT_EQ(s.lines[1], cp("\u2591\u2591LaufzeitMessung\u2591\u2591L3RTT: 11 22\u25A0Jx"));
    EXPECT_TRUE(s.colourOf(1, 0, 31, colour::NetRom));
    EXPECT_TRUE(s.colourOf(1, 31, 2, colour::Ctrl));
    EXPECT_TRUE(s.colourOf(1, 33, 1, colour::NetRom));

    // With an SSID the destination is no probe; nor is an InfoAck to L3RTT.
    n.destination = "L3RTT-1";
    s = decodeNetRomBytes(net::netrom(n));
    EXPECT_EQ(s.lines.size(), 3u);
    EXPECT_TRUE(s.colourOf(1, 0, 12, colour::TextData));
    n.destination = "L3RTT";
    n.opcode = net::op::InfoAck;
    s = decodeNetRomBytes(net::netrom(n));
    EXPECT_EQ(s.lines[1], "L3RTT: 11 22" + cp("\u25A0J"));
}

TEST(NetRom, ShortBodyWritesNothing) {
    const Bytes body = net::netrom(info(net::op::Info));
    for (std::size_t n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        const net::Screen s = decodeNetRomBytes(net::prefix(body, n));
        EXPECT_EQ(s.lines, std::vector<std::string>{""});
    }
}

TEST(NetRom, CallsignsAreDrawnAsReceivedBytesAndNeverMoveTheCursor) {
    Bytes body = net::netrom(info(net::op::DisAck));
    body[0] = 0x1A;  // shifts to CR
    body[1] = 0x14;  // shifts to LF
    const net::Screen s = decodeNetRomBytes(body);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].substr(10, 2), "\r\n");
    EXPECT_EQ(s.rows[0].substr(10, 2), "\r\n");
    EXPECT_EQ(s.cursorRow, 1);
}

TEST(NetRom, ExtensionOpcodeHandsThePayloadOnByFamily) {
    // Family in the low six bits of the circuit index; the payload starts
    // right after the 20-byte header.
    net::NetRom n = info(net::op::Ext, net::laterSegment(1, net::text("seg")));
    n.circuitIndex = 0xC8;  // family 8
    net::Screen s = decodeNetRomBytes(net::netrom(n));
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], cp("\u2591\u2591Net/ROM\u2591DB0AAA-5 \u00BB DB0BBB-7 <extPID>   ttl:25"));
    EXPECT_EQ(s.lines[1], cp("\u2591\u2591AX25-Segment\u2591\u2591 1 remaining segments"));
    EXPECT_EQ(s.lines[2], "seg");

    n.circuitIndex = 16;
    n.payload = net::nodes("ALIAS", {{"DB0CCC-1", "CCC", "DB0DDD", 99}});
    s = decodeNetRomBytes(net::netrom(n));
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[1], cp("\u2591\u2591NODES\u2591\u2591\u2591 ALIAS "));
    EXPECT_EQ(s.lines[2], cp(" CCC   :DB0CCC-1  v.DB0DDD  \u2550>  99 "));

    // Any other family is dumped as text without line breaks.
    n.circuitIndex = 12;
    n.payload = net::text("E\r\nx");
    s = decodeNetRomBytes(net::netrom(n));
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1], cp("E\u25A0Jx"));

    // Nothing after the header: the line is ended and nothing follows.
    n.payload.clear();
    s = decodeNetRomBytes(net::netrom(n));
    EXPECT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1], "");
}

// --- NODES ---------------------------------------------------------------------

net::Screen decodeNodesBytes(const Bytes& body) { return decodeNetRomBytes(body); }

TEST(Nodes, EntriesTwoToALineWithCallsignsFitted) {
    const Bytes body = net::nodes("DAVID1", {
                                                {"DB0AAA-1", "AAA", "DB0NB", 200},
                                                {"DB0BBB", "BBBBBB", "ABCDEF-12", 7},
                                                {"ABCDEF-12", "CCC", "DB0NB-3", 255},
                                            });
    const net::Screen s = decodeNodesBytes(body);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], cp("\u2591\u2591NODES\u2591\u2591\u2591 DAVID1"));
    EXPECT_EQ(s.lines[1], cp(" AAA   :DB0AAA-1  v.DB0NB   \u2550> 200 "
                             " BBBBBB:DB0BBB    v.ABCDEF- \u2550>   7 "));
    EXPECT_EQ(s.lines[2], cp(" CCC   :ABCDEF-12 v.DB0NB-3 \u2550> 255 "));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(s.lineColour(i, colour::NetRom));
}

TEST(Nodes, OnlyWholeEntriesAreShown) {
    const Bytes two = net::nodes("RPI", {{"DB0AAA-1", "AAA", "DB0NB", 1}, {"DB0BBB", "BBB", "DB0NB", 2}});
    struct Case {
        std::size_t length;
        std::vector<std::string> lines;
    };
    const std::string head = cp("\u2591\u2591NODES\u2591\u2591\u2591 ");
    const std::string first = cp(" AAA   :DB0AAA-1  v.DB0NB   \u2550>   1 ");
    const std::string second = cp(" BBB   :DB0BBB    v.DB0NB   \u2550>   2 ");
    const Case cases[] = {
        {1, {head, ""}},
        {4, {head + "RPI", ""}},      // alias cut short: the bytes present
        {7, {head + "RPI   ", ""}},   // no entries
        {27, {head + "RPI   ", ""}},  // 20 bytes do not make an entry
        {28, {head + "RPI   ", first}},
        {48, {head + "RPI   ", first}},
        {49, {head + "RPI   ", first + second, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(decodeNodesBytes(net::prefix(two, c.length)).lines, c.lines);
    }
}

TEST(Nodes, DecodeNodesCountsFromTheLeadingFf) {
    const Bytes body = net::nodes("X", {{"DB0AAA", "AAA", "DB0NB", 1}});
    // Called directly with the whole body, the 0xFF included.
    const net::Screen s = net::captureBody(decodeNodes, body);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1], cp(" AAA   :DB0AAA    v.DB0NB   \u2550>   1 "));
}

TEST(Callsign, SsidAndTrailingBlanks) {
    struct Case {
        const char* field;
        const char* text;
    };
    const Case cases[] = {{"ABC123-7", "ABC123-7"},
                          {"L3RTT", "L3RTT "},
                          {"AB-15", "AB-15"},
                          {"AB", "AB    "},
                          {"K4DBZ-9", "K4DBZ-9"}};
    for (const Case& c : cases) {
        const Bytes field = net::callField(c.field);
        ByteReader r(field.data(), field.size());
        Str255 text("x");
        decodeCallsign(r, text);
        EXPECT_EQ(text.str(), std::string("x") + c.text);
        EXPECT_EQ(r.pos(), 7u);
    }
    // A field cut short gives the characters present and no SSID.
    const Bytes field = net::callField("ABCDEF-3");
    ByteReader r(field.data(), 4);
    Str255 text;
    decodeCallsign(r, text);
    EXPECT_EQ(text.str(), "ABCD");
}

}  // namespace
