#include "decoders/arp.h"

#include <gtest/gtest.h>

#include "decoders/protocol.h"
#include "support/decoder_capture.h"

namespace {

using net::Bytes;
using net::cp;
namespace colour = net::colour;

net::Screen decodeArpBytes(const Bytes& body) { return net::captureBody(decodeArp, body); }

net::Arp ax25Request() {
    net::Arp a;
    a.sender = "DB0ABC-3";
    a.senderIp[0] = 44;
    a.senderIp[1] = 130;
    a.senderIp[2] = 8;
    a.senderIp[3] = 1;
    a.target = "DL1AB";
    a.targetIp[0] = 44;
    a.targetIp[1] = 130;
    a.targetIp[2] = 8;
    a.targetIp[3] = 255;
    return a;
}

TEST(Arp, Ax25RequestGivesThreeLinesInTheArpColour) {
    const net::Screen s = decodeArpBytes(net::arp(ax25Request()));
    // The SSID is not shown; a five-letter call keeps its blank.
    const std::vector<std::string> expected = {
        cp("\u2591ARP\u2591  HW: AX25 Prot:2048  Opcode:request"),
        " [44.130.8.1], DB0ABC",
        " [44.130.8.255], DL1AB ",
    };
    EXPECT_EQ(s.lines, expected);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(s.lineColour(i, colour::Arp));
    // The CR LF inside the text moved the cursor: three screen rows.
    EXPECT_EQ(s.rows[1], " [44.130.8.1], DB0ABC");
    EXPECT_EQ(s.cursorRow, 3);
}

TEST(Arp, OperationAndHardwareTexts) {
    struct Case {
        uint16_t hardware;
        uint16_t operation;
        const char* line;
    };
    const Case cases[] = {
        {1, 2, "\u2591ARP\u2591  HW:1 Prot:2048  Opcode:reply"},  // other hardware: one line, no blank
        {1, 3, "\u2591ARP\u2591  HW:1 Prot:2048  Opcode:3"},
        {1, 0x0101, "\u2591ARP\u2591  HW:1 Prot:2048  Opcode:request"},  // only the low byte names
        {1, 0x0103, "\u2591ARP\u2591  HW:1 Prot:2048  Opcode:259"},
        {65535, 0, "\u2591ARP\u2591  HW:65535 Prot:2048  Opcode:0"},
        {3, 3, "\u2591ARP\u2591  HW: AX25 Prot:2048  Opcode:3"},
    };
    for (const Case& c : cases) {
        net::Arp a = ax25Request();
        a.hardware = c.hardware;
        a.operation = c.operation;
        const net::Screen s = decodeArpBytes(net::arp(a));
        EXPECT_EQ(s.lines[0], cp(c.line));
        EXPECT_EQ(s.lines.size(), c.hardware == 3 ? 3u : 1u);
    }
}

TEST(Arp, ShortBodyShowsTheWholeFieldsPresent) {
    const Bytes body = net::arp(ax25Request());
    const std::string head = cp("\u2591ARP\u2591  HW:");
    const std::string l1 = head + " AX25 Prot:2048  Opcode:request";
    struct Case {
        std::size_t from, to;  // body lengths
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, 1, {head}},
        {2, 3, {head + " AX25"}},
        {4, 7, {head + " AX25 Prot:2048"}},
        {8, 18, {l1}},
        {19, 29, {l1, " [44.130.8.1], DB0ABC"}},
        {30, 30, {l1, " [44.130.8.1], DB0ABC", " [44.130.8.255], DL1AB "}},
    };
    for (const Case& c : cases) {
        for (std::size_t n = c.from; n <= c.to; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(decodeArpBytes(net::prefix(body, n)).lines, c.lines);
        }
    }
}

TEST(Arp, CallsignBytesNeverMoveTheCursor) {
    Bytes body = net::arp(ax25Request());
    body[8] = 0x1A;   // CR
    body[9] = 0x14;   // LF
    body[10] = 0x10;  // BS
    const net::Screen s = decodeArpBytes(body);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[1], " [44.130.8.1], \r\n\bABC");
    EXPECT_EQ(s.rows[1], " [44.130.8.1], \r\n\bABC");
}

TEST(Arp, DecodeBodyRoutesArpInItsColour) {
    const Bytes body = net::arp(ax25Request());
    const net::Screen s =
        net::capture([&](const DecoderContext& dc) { decodeBody(dc, 0xCD, net::view(body)); });
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[2], " [44.130.8.255], DL1AB ");
    EXPECT_TRUE(s.lineColour(0, colour::Arp));
}

}  // namespace
