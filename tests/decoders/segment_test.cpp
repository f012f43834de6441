#include "decoders/segment.h"

#include <gtest/gtest.h>

#include "decoders/netrom.h"
#include "decoders/protocol.h"
#include "support/decoder_capture.h"

namespace {

using net::Bytes;
using net::cp;
namespace colour = net::colour;

net::Screen decodeSegmentBytes(const Bytes& body) { return net::captureBody(decodeSegment, body); }

// What decodeBody shows for the content on its own, from the text colour.
net::Screen decodedAlone(uint8_t pid, const Bytes& content) {
    return net::capture([&](const DecoderContext& dc) {
        dc.con.setAttribute(dc.settings.Farbe_Other_textdata);
        decodeBody(dc, pid, net::view(content));
    });
}

const std::string Label = "\u2591\u2591AX25-Segment\u2591\u2591 ";

TEST(Segment, HeaderLineAndContent) {
    struct Case {
        const char* name;
        Bytes body;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"later segment as text with line breaks",
         net::laterSegment(1, net::text("ab\r\ncd")),
         {Label + "1 remaining segments", "ab\u25A0J", "cd"}},
        {"last segment", net::laterSegment(0, net::text("end")), {Label + "0 remaining segments", "end"}},
        {"most remaining", net::laterSegment(127, {}), {Label + "127 remaining segments", ""}},
        {"first segment carrying text",
         net::firstSegment(3, 0xF0, net::text("x\ry")),
         {Label + "First segment; 3 remaining segments", "x\u25A0", "y"}},
        {"first segment of an unknown protocol",
         net::firstSegment(0, 0x42, net::text("x\ry")),
         {Label + "First segment; 0 remaining segments", "x\u25A0y"}},
        {"segment inside a first segment",
         net::firstSegment(2, 0x08, net::laterSegment(5, net::text("in"))),
         {Label + "First segment; 2 remaining segments", Label + "5 remaining segments", "in"}},
        {"no bytes", {}, {Label}},
        {"first segment without its PID", Bytes{0x85}, {Label + "First segment; 5 remaining segments", ""}},
        {"first segment without content",
         Bytes{0x85, 0xF0},
         {Label + "First segment; 5 remaining segments", ""}},
        {"later segment without content", Bytes{0x04}, {Label + "4 remaining segments", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const net::Screen s = decodeSegmentBytes(c.body);
        std::vector<std::string> expected;
        for (const std::string& l : c.lines) expected.push_back(cp(l));
        EXPECT_EQ(s.lines, expected);
        EXPECT_TRUE(s.lineColour(0, colour::Segment));
    }
    // Content is shown in the text colour, its control characters in theirs.
    const net::Screen s = decodeSegmentBytes(net::laterSegment(1, net::text("ab\r")));
    EXPECT_TRUE(s.colourOf(1, 0, 2, colour::TextData));
    EXPECT_TRUE(s.colourOf(1, 2, 1, colour::Ctrl));
}

TEST(Segment, FirstSegmentContentIsDecodedByItsProtocol) {
    const uint8_t a[4] = {44, 1, 2, 3}, b[4] = {44, 1, 2, 4};
    const Bytes datagram = net::ipv4(17, a, b, net::text("udp payload here"));
    const net::Screen s = decodeSegmentBytes(net::firstSegment(2, 0xCC, datagram));
    const net::Screen alone = decodedAlone(0xCC, datagram);
    ASSERT_GE(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0], cp(Label + "First segment; 2 remaining segments"));
    EXPECT_EQ(std::vector<std::string>(s.lines.begin() + 1, s.lines.end()), alone.lines);
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(s.attrs.begin() + 1, s.attrs.end()), alone.attrs);
}

TEST(Segment, NestingIsBounded) {
    // A hundred first-segment headers that each carry another segment.
    Bytes body;
    for (int i = 0; i < 100; ++i) {
        body.push_back(0x80);
        body.push_back(0x08);
    }
    net::append(body, "tail");
    const net::Screen s = decodeSegmentBytes(body);
    // The top level and MaxCarriedDepth carried levels are decoded; the rest is text.
    ASSERT_EQ(s.lines.size(), static_cast<std::size_t>(MaxCarriedDepth) + 2);
    for (int i = 0; i <= MaxCarriedDepth; ++i)
        EXPECT_EQ(s.lines[static_cast<std::size_t>(i)], cp(Label + "First segment; 0 remaining segments"));
    EXPECT_EQ(s.lines.back().size(), body.size() - 2 * (MaxCarriedDepth + 1));
    EXPECT_EQ(s.lines.back().substr(s.lines.back().size() - 4), "tail");
}

TEST(Segment, SegmentsAndNetRomCarryingEachOtherAreBounded) {
    // Segment -> NET/ROM extension family 8 -> segment -> ... 200 times.
    Bytes inner = net::text("core");
    for (int i = 0; i < 200; ++i) {
        net::NetRom n;
        n.opcode = net::op::Ext;
        n.circuitIndex = 8;
        n.payload = net::firstSegment(0, 0xCF, inner);
        inner = net::netrom(n);
    }
    const Bytes body = net::firstSegment(0, 0xCF, inner);
    const net::Screen s = decodeSegmentBytes(body);
    std::size_t segments = 0, netroms = 0;
    for (const std::string& l : s.lines) {
        if (l.rfind(cp("\u2591\u2591AX25-Segment"), 0) == 0) ++segments;
        if (l.rfind(cp("\u2591\u2591Net/ROM"), 0) == 0) ++netroms;
    }
    EXPECT_EQ(segments + netroms, static_cast<std::size_t>(MaxCarriedDepth) + 1);
    EXPECT_LT(s.lines.size(), 20u);
}

}  // namespace
