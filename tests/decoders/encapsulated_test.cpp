#include "decoders/encapsulated.h"

#include <gtest/gtest.h>

#include "app/frame_processing.h"
#include "decoders/dumps.h"
#include "decoders/protocol.h"
#include "support/ax25_builder.h"
#include "support/decoder_capture.h"

namespace {

using net::Bytes;
using net::cp;
namespace colour = net::colour;

struct Decoded {
    uint16_t length = 0;
    Bytes bytes;  // the whole buffer
};

Decoded decodeEscaped(const Bytes& body) {
    Decoded d;
    d.bytes.assign(EscapedBufferSize, 0xEE);
    d.length = decodeEscapedBody(net::view(body), std::span<uint8_t>(d.bytes.data(), EscapedBufferSize));
    return d;
}

Bytes kept(const Decoded& d) { return net::prefix(d.bytes, d.length); }

TEST(EscapedBody, DecodingTable) {
    struct Case {
        const char* name;
        Bytes body;
        Bytes decoded;  // empty: not recognised
    };
    const Case cases[] = {
        {"framed datagram", {'o', 0xEA, 0xAF}, {0xC0, 0x45, 0x00}},
        {"bare datagram", {0xEA, 0xAF, 0x00}, {0x45, 0x00, 0xAF}},
        {"line feeds are ignored", {0x0A, 'o', 0x0A, 0x0A, 0xEA}, {0xC0, 0x45}},
        {"a line feed inside an escape", {'o', 0x9F, 0x0A, 0x02}, {0xC0, 0xA2}},
        {"escaped escape byte", {'o', 0x9F, 0x9F}, {0xC0, 0x30}},
        {"unknown code is dropped", {'o', 0x9F, 0x20, 0x41}, {0xC0, 0xEE}},
        {"every code of the table",
         {'o',  0x9F, 0x01, 0x9F, 0x02, 0x9F, 0x03, 0x9F, 0x04, 0x9F, 0x40, 0x9F, 0x41,
          0x9F, 0x42, 0x9F, 0x43, 0x9F, 0x44, 0x9F, 0x45, 0x9F, 0x46, 0x9F, 0x9F},
         {0xC0, 0xA5, 0xA2, 0xBE, 0xBC, 0xA4, 0xA3, 0xA1, 0xA0, 0xBF, 0xBD, 0xBB, 0x30}},
        {"escape at the end stores nothing", {'o', 0x9F}, {0xC0}},
        {"neither framed nor bare", {0xEA, 0xAE}, {}},
        {"a lone 0x45 is no bare datagram", {0xEA}, {}},
        {"escaped C0 does not count as framed", {0x9F, 0x20, 0x41}, {}},
        {"empty body", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeEscaped(c.body);
        EXPECT_EQ(kept(d), c.decoded);
        // The buffer is zero-filled beyond what was kept.
        if (d.length > 0) {
            for (std::size_t i = d.length; i < EscapedBufferSize; ++i) ASSERT_EQ(d.bytes[i], 0) << i;
        }
    }
}

TEST(EscapedBody, EncoderRoundTripOfAllByteValues) {
    Bytes all{0xC0};
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v));
    const Bytes encoded = net::escapeEncode(all);
    for (uint8_t b : encoded) EXPECT_NE(b, 0x0A);
    EXPECT_EQ(kept(decodeEscaped(encoded)), all);
}

TEST(EscapedBody, BytesBeyondTheBufferReplaceItsLastByte) {
    Bytes decoded{0xC0};
    for (int i = 1; i < 750; ++i) decoded.push_back(static_cast<uint8_t>(i % 200 + 20));
    const Decoded d = decodeEscaped(net::escapeEncode(decoded));
    ASSERT_EQ(d.length, 700);
    EXPECT_EQ(net::prefix(d.bytes, 699), net::prefix(decoded, 699));
    EXPECT_EQ(d.bytes[699], decoded.back());

    // A smaller buffer follows the same rule and is never written beyond.
    uint8_t area[8] = {0, 0, 0, 0, 0, 0x5A, 0x5A, 0x5A};
    const Bytes body = net::escapeEncode({0xC0, 1, 2, 3, 4, 5, 6, 7});
    const uint16_t length = decodeEscapedBody(net::view(body), std::span<uint8_t>(area, 5));
    EXPECT_EQ(length, 5);
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{0xC0, 1, 2, 3, 7, 0x5A, 0x5A, 0x5A}));
}

net::Screen show(const Bytes& body) { return net::captureBody(showEncapsulatedBody, body); }

// What the IP route of decodeBody shows for the datagram on its own.
net::Screen ipAlone(const Bytes& datagram) {
    return net::capture([&](const DecoderContext& dc) {
        dc.con.setAttribute(dc.settings.Farbe_Other_textdata);
        decodeBody(dc, 0xCC, net::view(datagram));
        dc.con.endLine();
    });
}

const uint8_t Src[4] = {44, 130, 1, 1}, Dst[4] = {44, 130, 1, 2};

// The raw body as the text dump shows it without line breaks.
std::string rawLine(const Bytes& body) {
    return net::capture([&](const DecoderContext& dc) { textDump(dc, net::view(body), false); }).lines.back();
}

struct ShowCase {
    const char* name;
    Bytes decoded;   // what the body decodes to
    Bytes datagram;  // what the IP decoder gets
};

TEST(EncapsulatedBody, RecognisedBodyIsShownRawDecodedAndGivenToTheIpDecoder) {
    const Bytes datagram = net::ipv4(1, Src, Dst, Bytes{8, 0, 0, 0, 0, 1, 0, 1});
    Bytes framed{0xC0};
    net::append(framed, datagram);
    const ShowCase cases[] = {
        {"framed", framed, datagram},
        {"bare", datagram, datagram},
        {"delimiter alone", Bytes{0xC0}, Bytes{}},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes body = net::escapeEncode(c.decoded);
        const net::Screen s = show(body);
        const net::Screen ip = ipAlone(c.datagram);
        ASSERT_GE(s.lines.size(), 3u);
        EXPECT_EQ(s.lines[0], rawLine(body));
        EXPECT_TRUE(s.colourOf(0, 0, 1, colour::TextData));
        EXPECT_EQ(s.lines[1], cp("\u2591\u2591XJEN?\u2591\u2591") + rawLine(c.decoded));
        EXPECT_TRUE(s.colourOf(1, 0, 9, colour::Misc));
        EXPECT_TRUE(s.colourOf(1, 9, 1, colour::TextData));
        EXPECT_EQ(std::vector<std::string>(s.lines.begin() + 2, s.lines.end()), ip.lines);
        EXPECT_EQ(std::vector<std::vector<uint8_t>>(s.attrs.begin() + 2, s.attrs.end()), ip.attrs);
    }
}

TEST(EncapsulatedBody, UnrecognisedBodyWritesNothing) {
    for (const Bytes& body : {net::text("plain text that is no datagram"), Bytes{}, Bytes{0xEA}}) {
        const net::Screen s = show(body);
        EXPECT_EQ(s.lines, std::vector<std::string>{""});
    }
}

TEST(EncapsulatedBody, TextFrameWithCompOnShowsTheDecodedDatagram) {
    const Bytes datagram = net::ipv4(17, Src, Dst, Bytes{4, 0, 0, 53, 0, 9, 0, 0, 'x'});
    Bytes framed{0xC0};
    net::append(framed, datagram);
    const Bytes body = net::escapeEncode(framed);
    const Bytes kiss = ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1AA", "QST", 0xF0, body)));
    const net::Screen ip = ipAlone(datagram);
    for (bool comp : {true, false}) {
        SCOPED_TRACE(comp);
        TestProgram p;
        net::useDistinctColours(p.st.settings);
        p.st.settings.COMP = comp;
        p.st.settings.Binaer = false;
        LineCollector collected;
        p.screen.setSink(&collected);
        processFrame(p.st, kiss.data(), static_cast<int32_t>(kiss.size()));
        p.screen.setSink(nullptr);
        net::Screen s;
        s.lines = collected.lines;
        s.lines.push_back(collected.pending);
        ASSERT_GE(s.lines.size(), 2u);
        EXPECT_NE(s.lines[0].find(" \"bin\x84r\""), std::string::npos) << s.lines[0];
        if (!comp) {
            EXPECT_EQ(s.lines.size(), 2u);
            continue;
        }
        ASSERT_GE(s.lines.size(), 3 + ip.lines.size());
        EXPECT_EQ(s.lines[1], rawLine(body));
        EXPECT_EQ(s.lines[2], cp("\u2591\u2591XJEN?\u2591\u2591") + rawLine(framed));
        EXPECT_EQ(
            std::vector<std::string>(s.lines.begin() + 3,
                                     s.lines.begin() + 3 + static_cast<std::ptrdiff_t>(ip.lines.size())),
            ip.lines);
    }
}

}  // namespace
