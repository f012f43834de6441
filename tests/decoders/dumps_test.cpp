// Text and hex dumps: what lands on the screen and in which colour.
#include "decoders/dumps.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_platform.h"

namespace {

constexpr uint8_t Caller = 0x1E;

struct DumpFixture : ::testing::Test {
    TestProgram tp;
    LineCollector lines;
    void SetUp() override {
        tp.st.settings.Farbe_Text_Ctrlchar = 0x0C;
        tp.st.settings.Farbe_Dump_Hex = 0x0A;
        tp.screen.setSink(&lines);
        tp.screen.setAttribute(Caller);
    }
    static ByteReader view(const std::string& bytes) {
        return ByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    void text(const std::string& bytes, bool breaking) {
        textDump(DecoderContext{tp.screen, tp.st.settings}, view(bytes), breaking);
    }
    void hex(const std::string& bytes) { hexDump(DecoderContext{tp.screen, tp.st.settings}, view(bytes)); }
    const Cell& at(int row, int col) const { return tp.screen.cell(row, col); }
};

TEST_F(DumpFixture, LineEndsStayVisibleAndBreakBeforeTheNextCharacter) {
    text("AB\r\nCD", true);
    EXPECT_EQ(tp.trafficRow(1), "AB\xFEJ");
    EXPECT_EQ(tp.trafficRow(2), "CD");
    EXPECT_EQ(at(1, 1).attr, Caller);
    EXPECT_EQ(at(1, 3).attr, 0x0C);
    EXPECT_EQ(at(1, 4).attr, 0x0C);
    EXPECT_EQ(at(2, 1).attr, Caller);
    // No final line end, colour as found.
    EXPECT_EQ(tp.screen.column(), 3);
    EXPECT_EQ(tp.screen.attribute(), Caller);
}

TEST_F(DumpFixture, WithoutLineBreakingEverythingRunsOn) {
    text("AB\r\nCD", false);
    EXPECT_EQ(tp.trafficRow(1), "AB\xFEJCD");
    EXPECT_EQ(tp.trafficRow(2), "");
}

TEST_F(DumpFixture, ControlCharactersAreShiftedIntoLettersAndEndAPendingBreak) {
    text(std::string("a\x00\x07\x1B\x1F", 5) + "\xFF\xB0" + "b\rc\n\x07" + "d", true);
    EXPECT_EQ(tp.trafficRow(1),
              "a@G[_-\xB0"
              "b\xFE");
    // The break pending after CR happens before the "c" ...
    EXPECT_EQ(tp.trafficRow(2), "cJG");
    // ... and after LF it happens right after the next control character.
    EXPECT_EQ(tp.trafficRow(3), "d");
    EXPECT_EQ(at(1, 6).ch, '-');
    EXPECT_EQ(at(1, 6).attr, 0x0C);
    EXPECT_EQ(at(1, 7).attr, Caller);  // 0xB0 is text, in the caller's colour
    EXPECT_EQ(at(1, 2).attr, 0x0C);
}

TEST_F(DumpFixture, ByteFFLeavesThePendingBreak) {
    text("x\r\xFFy", true);
    EXPECT_EQ(tp.trafficRow(1), "x\xFE-");
    EXPECT_EQ(tp.trafficRow(2), "y");
}

TEST_F(DumpFixture, CarriageReturnInTheLastColumnSetsNoBreak) {
    text(std::string(79, 'x') + "\ry", true);
    EXPECT_EQ(tp.trafficRow(1), std::string(79, 'x') + "\xFE");
    EXPECT_EQ(tp.trafficRow(2), "y");
    EXPECT_EQ(tp.trafficRow(3), "");
    // One column earlier the break comes after the wrap as usual.
    TestProgram other;
    std::string bytes = std::string(78, 'x') + "\ry";
    textDump(DecoderContext{other.screen, other.st.settings}, view(bytes), true);
    EXPECT_EQ(other.trafficRow(1), std::string(78, 'x') + "\xFE");
    EXPECT_EQ(other.trafficRow(2), "y");
}

// Printable bytes are taken eight at a time where they can be: a byte that
// is not shown as it is (below a blank, or 0xFF) stands out of them at
// every place of a text, in its mark and colour, the bytes around it as
// they are.
TEST_F(DumpFixture, EveryByteThatIsNotShownAsItIsStandsOutWhereverItIs) {
    struct Mark {
        char byte;
        char shown;
    };
    for (const Mark m : {Mark{'\x1f', '_'}, Mark{'\xff', '-'}, Mark{'\x00', '@'}}) {
        for (std::size_t at = 0; at < 30; ++at) {
            TestProgram p;
            p.screen.setAttribute(Caller);
            std::string bytes(30, 'a');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i % 2 ? 0xFE : 'a' + i % 26);
            bytes[at] = m.byte;
            textDump(DecoderContext{p.screen, p.st.settings}, view(bytes), true);
            std::string expected = bytes;
            expected[at] = m.shown;
            EXPECT_EQ(p.screen.rowText(1).substr(0, 30), expected) << int(m.byte) << " at " << at;
            for (std::size_t c = 0; c < 30; ++c)
                EXPECT_EQ(p.screen.cell(1, static_cast<int>(c) + 1).attr,
                          c == at ? p.st.settings.Farbe_Text_Ctrlchar : Caller)
                    << int(m.byte) << " at " << at << ", column " << c + 1;
        }
    }
}

TEST_F(DumpFixture, TextLongerThan1200BytesIsOnlyCounted) {
    tp.screen.write("head");
    text(std::string(1201, 'z'), true);
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], "head");
    EXPECT_EQ(lines.lines[1], " <zu Iang>: 1201");
    EXPECT_EQ(tp.screen.column(), 1);

    TestProgram full;
    LineCollector fullLines;
    full.screen.setSink(&fullLines);
    std::string bytes(1200, 'z');
    textDump(DecoderContext{full.screen, full.st.settings}, view(bytes), true);
    full.screen.endLine();
    ASSERT_EQ(fullLines.lines.size(), 1u);
    EXPECT_EQ(fullLines.lines[0], bytes);
}

TEST_F(DumpFixture, NothingForNoBytes) {
    text("", true);
    EXPECT_EQ(tp.screen.column(), 1);
    EXPECT_TRUE(lines.pending.empty());
}

TEST_F(DumpFixture, HexLineLayout) {
    hex("ABCDEFGHIJKLMNOP"
        "\x01\x80\xFF\x20");
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], "41 42 43 44 45 46 47 48   49 4A 4B 4C 4D 4E 4F 50   ABCDEFGH IJKLMNOP");
    EXPECT_EQ(lines.lines[1], "01 80 FF 20   .\x80\xFF ");
    EXPECT_EQ(at(1, 1).attr, 0x0A);
    EXPECT_EQ(tp.screen.attribute(), 0x0A);
    EXPECT_EQ(tp.screen.column(), 1);
}

TEST_F(DumpFixture, HexOfWholeLinesEndsWithATwoBlankLine) {
    hex("0123456789abcdef");
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[1], "  ");
    hex("");
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(lines.lines[2], "  ");
    hex("12345678");
    EXPECT_EQ(lines.lines[3], "31 32 33 34 35 36 37 38     12345678 ");
}

TEST_F(DumpFixture, HexColumnDrawsReceivedBytesAsGlyphs) {
    hex("\x0D\x0A\x1B\x7F");
    EXPECT_EQ(lines.lines[0], "0D 0A 1B 7F   ...\x7F");
    EXPECT_EQ(tp.screen.row(), 2);
}

}  // namespace
