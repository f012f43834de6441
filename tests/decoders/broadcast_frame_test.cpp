// Broadcast frames on the screen: the header text, the CRC note, the file
// header description of a first chunk, and the data of the others.
#include "decoders/broadcast_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/broadcast_builder.h"
#include "support/fake_platform.h"

namespace {

using pacsat::Bytes;

constexpr uint8_t Bc = 0x1E, Data = 0x2F, Ctrl = 0x0C, Before = 0x07;

struct Shown {
    std::vector<std::string> lines;  // the last one is the line left open
    std::vector<std::vector<uint8_t>> attrs;
};

Shown show(const Bytes& body, bool showBody = true) {
    TestProgram p;
    LineCollector sink;
    p.screen.setSink(&sink);
    p.st.settings.Farbe_Header_BC = Bc;
    p.st.settings.Farbe_Other_textdata = Data;
    p.st.settings.Farbe_Text_Ctrlchar = Ctrl;
    p.st.settings.ShowBCBody = showBody;
    p.screen.setAttribute(Before);
    decodeBroadcastFrame(DecoderContext{p.screen, p.st.settings}, ByteReader(body.data(), body.size()));
    Shown s{sink.lines, sink.attrs};
    s.lines.push_back(sink.pending);
    s.attrs.push_back(sink.pendingAttrs);
    p.screen.setSink(nullptr);
    return s;
}

bool allOf(const std::vector<uint8_t>& attrs, uint8_t a) {
    for (uint8_t x : attrs)
        if (x != a) return false;
    return !attrs.empty();
}

const std::string Head =
    "\xB0\xB0"
    "BC"
    "\xB0\xB0\xB0";

Bytes dataChunk(bool last = false) { return pacsat::frame(0x1234, 244, Bytes(200, 'x'), last); }

TEST(BroadcastFrame, DataChunkWithoutShowBCBodyIsTheHeaderTextLeftOpen) {
    const Shown s = show(dataChunk(), false);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0], Head + "Ver.0 Typ:0 ID:00001234 offset:244 Len:200");
    EXPECT_TRUE(allOf(s.attrs[0], Bc));
}

TEST(BroadcastFrame, LastChunkVersionAndTypeAreShown) {
    const Shown s = show(pacsat::frame(0xDEADBEEF, 0x123456, Bytes(3, 'x'), true, 13, 3), false);
    EXPECT_EQ(s.lines[0], Head + "Ver.3 Typ:13 ID:DEADBEEF offset:1193046 Len:3  LAST");
}

TEST(BroadcastFrame, DataChunkWithShowBCBodyFollowsOnItsOwnLineAsText) {
    const Shown s = show(pacsat::frame(0x1234, 244, ax25::toBytes("Hallo\r\nWelt")), true);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], Head + "Ver.0 Typ:0 ID:00001234 offset:244 Len:11");
    EXPECT_EQ(s.lines[1], "Hallo\xFEJ");
    EXPECT_EQ(s.lines[2], "Welt");  // left open for the caller
    EXPECT_TRUE(allOf(s.attrs[0], Bc));
    EXPECT_EQ(s.attrs[1], (std::vector<uint8_t>{Data, Data, Data, Data, Data, Ctrl, Ctrl}));
    EXPECT_TRUE(allOf(s.attrs[2], Data));
}

TEST(BroadcastFrame, DamagedCrcAddsTheNoteOnASecondLine) {
    Bytes body = dataChunk();
    body[body.size() - 1] ^= 0x01;
    const uint16_t residue = pacsat::crcXmodem(body.data(), body.size());
    ASSERT_NE(residue, 0);
    char stored[5], computed[5];
    std::snprintf(stored, sizeof stored, "%02X%02X", body[body.size() - 2], body[body.size() - 1]);
    std::snprintf(computed, sizeof computed, "%04X", residue);
    const Shown s = show(body, false);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0], Head + "Ver.0 Typ:0 ID:00001234 offset:244 Len:200");
    EXPECT_EQ(s.lines[1], std::string(" FEHLER FRAME CRC ") + stored + " " + computed);
    EXPECT_TRUE(allOf(s.attrs[1], Bc));
}

TEST(BroadcastFrame, FirstChunkIsDescribedByItsFileHeader) {
    pacsat::Bulletin b;
    b.body = std::string(300, 'b');
    const Bytes file = pacsat::bulletinFile(b);
    const std::size_t bodyOffset = file.size() - b.body.size();
    const Bytes body = pacsat::frame(0x12A, 0, ax25::prefix(file, 200));
    // The data are shown as a description whatever ShowBCBody says.
    for (bool showBody : {false, true}) {
        const Shown s = show(body, showBody);
        ASSERT_EQ(s.lines.size(), 3u);
        EXPECT_EQ(s.lines[0], Head + "Ver.0 Typ:0 ID:0000012A offset:0 Len:200");
        EXPECT_EQ(s.lines[1],
                  "\xB0\xB0"
                  "DateiInfo"
                  "\xB0\xB0"
                  " ID:0000012A L\x84nge:" +
                      std::to_string(bodyOffset) + "/" + std::to_string(file.size()) +
                      "  ALL @ WW  DL1ABC  $12345DB0ABC\xFEJ");
        EXPECT_EQ(s.lines[2], "  \"Relais DB0ABC wieder QRV\"");
        EXPECT_TRUE(allOf(s.attrs[2], Bc));
    }
}

TEST(BroadcastFrame, AHeaderCutByTheChunkIsContinued) {
    pacsat::Bulletin b;
    const Bytes file = pacsat::bulletinFile(b);
    // 30 bytes hold the magic and the items of file number, size, time and type.
    const Shown s = show(pacsat::frame(0x12A, 0, ax25::prefix(file, 30)));
    ASSERT_EQ(s.lines.size(), 4u);
    EXPECT_EQ(s.lines[1],
              "\xB0\xB0"
              "DateiInfo"
              "\xB0\xB0"
              " ID:0000012A L\x84nge:0/" +
                  std::to_string(file.size()) + "   @     $\xFEJ");
    EXPECT_EQ(s.lines[2], "  \"\"\xFEJ");
    EXPECT_EQ(s.lines[3], "[Fortsetzung folgt]");
}

TEST(BroadcastFrame, ShortBodiesShowTheFieldsInsideThemOnly) {
    const Bytes whole = pacsat::frame(0x1234, 5, Bytes{});  // 11 bytes, no data
    struct Case {
        std::size_t length;
        std::string line;
    };
    const Case cases[] = {
        {0, Head + " Len:-11"},
        {1, Head + "Ver.0 Len:-10"},
        {5, Head + "Ver.0 ID:00001234 Len:-6"},
        {6, Head + "Ver.0 Typ:0 ID:00001234 Len:-5"},
        {9, Head + "Ver.0 Typ:0 ID:00001234 offset:5 Len:-2"},
        {11, Head + "Ver.0 Typ:0 ID:00001234 offset:5 Len:0"},
    };
    for (const Case& c : cases) {
        const Bytes body = ax25::prefix(whole, c.length);
        const Shown s = show(body, false);
        ASSERT_FALSE(s.lines.empty());
        // From two bytes on a cut frame fails its check; the note says so.
        EXPECT_EQ(s.lines[0], c.line) << c.length;
        EXPECT_EQ(s.lines.size(), c.length >= 2 && c.length < 11 ? 2u : 1u) << c.length;
    }
}

}  // namespace
