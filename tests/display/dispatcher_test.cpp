// Frames through the receive loop's frame processing and the dispatcher:
// switches, searches and beeps, counters, what the screen shows and what the
// replay file holds afterwards.
#include "display/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "display/replay.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

using namespace ax25;

namespace {

const std::string Stamp = "21.12.1996  9:05.07";
const std::string Ax25 =
    "\xB0\xB0"
    "AX25"
    "\xB0";
const std::vector<std::string> HeaderBeep = {"T1140", "D150", "S", "D50", "T1140", "D50", "S", "D50"};
const std::vector<std::string> DataBeep = {"T1340", "D50", "S", "D50", "T1340", "D150", "S", "D50"};

struct Dispatch : ::testing::Test {
    TestProgram tp;
    LineCollector lines;
    Settings& s = tp.st.settings;

    void SetUp() override {
        tp.screen.setSink(&lines);
        // Distinct colours, so that every cell tells which role drew it.
        s.Farbe_Header_AX25_Info = 0x1B;
        s.Farbe_Header_AX25_Ctrl = 0x1C;
        s.Farbe_Vesk_Default = 0x0F;
        s.Farbe_Header_Zusatz = 0x13;
        s.Farbe_Text_Ctrlchar = 0x02;
        s.Farbe_Fehler = 0x34;
    }
    void TearDown() override { closeReplayFile(tp.st.replay, tp.screen); }
    void receive(const Frame& f) { receive(kissPayload(frameBytes(f))); }
    void receive(const Bytes& payload) {
        processFrame(tp.st, payload.data(), static_cast<int32_t>(payload.size()));
    }
    int32_t counter(int pid) const { return tp.st.display.ProtocolCounters[static_cast<std::size_t>(pid)]; }
    void recordInto(ReplayMode mode) {
        setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, mode, Str255("Veskterm.rpl"));
    }
    // What the file holds once the link falls idle (the block is written then).
    std::string replay() {
        flushReplayFile(tp.st.replay);
        return tp.temp.read("Veskterm.rpl");
    }
};

std::string record(const std::string& header, const std::string& body) {
    std::string r(1, static_cast<char>(header.size()));
    r += header;
    const uint32_t l = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) r += static_cast<char>((l >> (8 * i)) & 0xFF);
    return r + body;
}

TEST_F(Dispatch, TextFrameDisplayLineAndBodyWithTheirColours) {
    receive(ui("ABC-1", "QST", 0xF0, "Hello world\r"));
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], Ax25 + "ABC-1\xAFQST UIv Text  " + Stamp + " Len:12");
    EXPECT_EQ(lines.lines[1], "Hello world\xFE");
    for (std::size_t i = 0; i < lines.lines[0].size(); ++i) EXPECT_EQ(lines.attrs[0][i], 0x1B) << i;
    EXPECT_EQ(tp.screen.cell(2, 1).attr, 0x0F);
    EXPECT_EQ(tp.screen.cell(2, 12).attr, 0x02);
    EXPECT_EQ(counter(0xF0), 1);
    EXPECT_EQ(tp.screen.row(), 3);
    EXPECT_EQ(tp.screen.column(), 1);
}

TEST_F(Dispatch, DigipeatersDamaAndOtherProtocolsInTheDisplayLine) {
    Frame i = command("DL1XYZ", "DB0ABC-7", ctlI(3, 4), {"DB0RGB", "DB0FOO-2"});
    i.pid = 0xC4;
    i.info = toBytes("payload");
    i.source.reserved = 0x40;
    receive(i);
    EXPECT_EQ(lines.lines[0], Ax25 +
                                  "DL1XYZ\xAF"
                                  "DB0ABC-7 (DB0RGB,DB0FOO-2) I34vD  Typ:196  " +
                                  Stamp + " Len:7");
    EXPECT_EQ(counter(0xC4), 1);
}

TEST_F(Dispatch, CallsignBytesAreDrawnAsGlyphsAndNeverMoveTheCursor) {
    Bytes p = kissPayload(frameBytes(ui("ABC", "CDE", 0xF0, "x y")));
    p[8 + 1] = 0x1A;  // source byte shifted right: CR
    p[1 + 1] = 0x14;  // destination byte: LF
    receive(p);
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], Ax25 +
                                  "A\rC\xAF"
                                  "C\nE UIv Text  " +
                                  Stamp + " Len:3");
    EXPECT_EQ(tp.trafficRow(1), lines.lines[0]);
    EXPECT_EQ(tp.screen.cell(1, 9).ch, 0x0D);
    EXPECT_EQ(tp.screen.cell(1, 13).ch, 0x0A);
    EXPECT_EQ(tp.trafficRow(2), "x y");
}

TEST_F(Dispatch, FramesWithoutPidAreOneControlColouredLineAndNotCounted) {
    s.OnlyDataFrames = false;
    s.ShowAX = false;
    s.ShowFremdPID = false;
    recordInto(ReplayMode::OtherFrames);
    receive(command("DL1AA", "DB0AB", ctlRR(2, true)));
    receive(command("DL1AA", "DB0AB", ctlSABM(true)));
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], Ax25 +
                                  "DL1AA\xAF"
                                  "DB0AB RR2+  " +
                                  Stamp + " Len:0");
    EXPECT_EQ(lines.lines[1], Ax25 +
                                  "DL1AA\xAF"
                                  "DB0AB SABM+  " +
                                  Stamp + " Len:0");
    for (uint8_t a : lines.attrs[0]) EXPECT_EQ(a, 0x1C);
    for (int32_t c : tp.st.display.ProtocolCounters) EXPECT_EQ(c, 0);
    EXPECT_EQ(replay(), record("fm DL1AA to DB0AB ctl RR2+ - " + Stamp, "") +
                            record("fm DL1AA to DB0AB ctl SABM+ - " + Stamp, ""));
}

TEST_F(Dispatch, OnlyDataFramesDropsEmptyBodiesBeforeAnything) {
    recordInto(ReplayMode::TextFrames);
    receive(command("DL1AA", "DB0AB", ctlRR(2)));
    receive(ui("DL1AA", "QST", 0xF0, ""));
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_EQ(counter(0xF0), 0);
    EXPECT_EQ(replay(), "");

    s.OnlyDataFrames = false;
    receive(ui("DL1AA", "QST", 0xF0, ""));
    ASSERT_EQ(lines.lines.size(), 1u);
    // An empty text does not look like text.
    EXPECT_EQ(lines.lines[0], Ax25 + "DL1AA\xAFQST UIv Text  " + Stamp + " Len:0 \"bin\x84r\"");
    EXPECT_EQ(counter(0xF0), 1);
    EXPECT_EQ(replay(), record("fm DL1AA to QST ctl UIv pid F0  - " + Stamp, ""));
}

TEST_F(Dispatch, ReplayModesRecordTextOrEverythingElseBeforeTheFilters) {
    recordInto(ReplayMode::TextFrames);
    s.ShowAX = false;
    s.SuchHeader = SearchMode::Include;
    s.SuchHeaderString = "nowhere";
    receive(ui("DL1AA", "QST", 0xF0, "text"));
    receive(ui("PACSAT", "QST-1", 0xF0, "bc"));  // reclassified: not a text frame
    receive(ui("DL1AA", "QST", 0xCC, "ip"));
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_EQ(replay(), record("fm DL1AA to QST ctl UIv pid F0  - " + Stamp, "text"));

    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::OtherFrames, Str255());
    s.ShowBC = false;
    s.ShowIP = false;
    receive(ui("DL1AA", "QST", 0xF0, "text"));
    receive(ui("PACSAT", "QST-1", 0xF0, "bc"));
    receive(ui("DL1AA", "QST", 0xCC, "ip"));
    EXPECT_EQ(replay(), record("fm DL1AA to QST ctl UIv pid F0  - " + Stamp, "text") +
                            record("fm PACSAT to QST-1 ctl UIv pid F0  - " + Stamp, "bc") +
                            record("fm DL1AA to QST ctl UIv pid CC  - " + Stamp, "ip"));
}

TEST_F(Dispatch, ShowBcAndShowIpStopBeforeCounting) {
    s.ShowBC = false;
    s.ShowIP = false;
    receive(ui("PACSAT", "QST-1", 0xF0, "bc"));
    receive(ui("PACSAT", "QST", 0xBB, "bc"));
    receive(ui("DL1AA", "DB0AB", 0xCC, "ip"));
    receive(ui("DL1AA", "DB0AB", 0xBD, "bd"));  // not a broadcast code for the filter
    EXPECT_EQ(counter(0xBB), 0);
    EXPECT_EQ(counter(0xCC), 0);
    EXPECT_EQ(counter(0xBD), 1);
    ASSERT_FALSE(lines.lines.empty());
    EXPECT_EQ(lines.lines[0], Ax25 +
                                  "DL1AA\xAF"
                                  "DB0AB UIv  Typ:189  " +
                                  Stamp + " Len:2");

    s.ShowBC = true;
    s.ShowIP = true;
    lines.lines.clear();
    receive(ui("PACSAT", "QST-1", 0xF0, "bc"));
    EXPECT_EQ(counter(0xBB), 1);
    EXPECT_EQ(lines.lines[0], Ax25 + "PACSAT\xAFQST-1 UIv-pidConv BC-PacSat  " + Stamp + " Len:2");
}

TEST_F(Dispatch, HiddenFramesAreStillCountedAndRecorded) {
    recordInto(ReplayMode::OtherFrames);
    s.ShowFremdPID = false;
    receive(ui("DL1AA", "DB0AB", 0xCF, "netrom"));
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_EQ(counter(0xCF), 1);
    EXPECT_EQ(replay(), record("fm DL1AA to DB0AB ctl UIv pid CF  - " + Stamp, "netrom"));

    s.ShowFremdPID = true;
    s.ShowAX = false;
    receive(ui("DL1AA", "DB0AB", 0xF0, "text"));
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_EQ(counter(0xF0), 1);
}

TEST_F(Dispatch, AxBodyOffShowsTheDisplayLineOnly) {
    s.AxBody = false;
    receive(ui("DL1AA", "QST", 0xF0, "some text"));
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], Ax25 + "DL1AA\xAFQST UIv Text  " + Stamp + " Len:9");
    EXPECT_EQ(tp.screen.attribute(), 0x0F);
}

TEST_F(Dispatch, BinaryTextFramesShowTheQuotedMarker) {
    const Bytes binary = {0x01, 0x02, 0x41, 0x42, 0xE0, 0x00, 0x7F};
    receive(ui("DL1AA", "QST", 0xF0, binary));
    ASSERT_EQ(lines.lines.size(), 1u);
    const std::string line = Ax25 + "DL1AA\xAFQST UIv Text  " + Stamp + " Len:7";
    EXPECT_EQ(lines.lines[0], line + " \"bin\x84r\"");
    for (std::size_t i = line.size(); i < lines.lines[0].size(); ++i) EXPECT_EQ(lines.attrs[0][i], 0x13);

    // Binaer on, or any other PID: the body is shown.
    s.Binaer = true;
    receive(ui("DL1AA", "QST", 0xF0, binary));
    s.Binaer = false;
    receive(ui("DL1AA", "QST", 0x99, binary));
    ASSERT_EQ(lines.lines.size(), 5u);
    EXPECT_EQ(lines.lines[2], "ABAB\xE0@\x7F");
    EXPECT_EQ(lines.lines[3], Ax25 + "DL1AA\xAFQST UIv  Typ:153  " + Stamp + " Len:7");
    EXPECT_EQ(lines.lines[4], "ABAB\xE0@\x7F");
}

TEST_F(Dispatch, TextFramesBreakLinesOtherCodesRunOn) {
    receive(ui("DL1AA", "QST", 0xF0, "one\r\ntwo\r"));
    receive(ui("DL1AA", "QST", 0xCE, "one\r\ntwo\r"));
    ASSERT_EQ(lines.lines.size(), 5u);
    EXPECT_EQ(lines.lines[1], "one\xFEJ");
    EXPECT_EQ(lines.lines[2], "two\xFE");
    EXPECT_EQ(lines.lines[3], Ax25 + "DL1AA\xAFQST UIv FlexNet  " + Stamp + " Len:9");
    EXPECT_EQ(lines.lines[4], "one\xFEJtwo\xFE");
}

TEST_F(Dispatch, FlexNetPlaceholderIsNamedByItsWholeCodeAndNotCounted) {
    s.OnlyDataFrames = false;
    Bytes p = kissPayload(frameBytes(ui("DB0FX", "DB0FY", 0xCE, "xyz")));
    p[5] |= 0x01;
    receive(p);
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], Ax25 + "flxcom\xAFtest ...  Typ:4318  " + Stamp + " Len:0");
    for (int32_t c : tp.st.display.ProtocolCounters) EXPECT_EQ(c, 0);
}

struct SearchCase {
    uint8_t mode;
    const char* expression;
    bool shown;
    bool beeps;
};

struct SearchSeen {
    bool shown;
    std::vector<std::string> beeps;
    int32_t counted;  // text frames counted
};

// The frame "body text" from DL1AA to QST on a fresh program with one of
// the two searches set to the case's mode and expression.
SearchSeen searchOneFrame(uint8_t Settings::*mode, Str255 Settings::*expression, const SearchCase& c) {
    TestProgram t;
    LineCollector l;
    t.screen.setSink(&l);
    t.st.settings.*mode = c.mode;
    t.st.settings.*expression = c.expression;
    Bytes p = kissPayload(frameBytes(ui("DL1AA", "QST", 0xF0, "body text")));
    processFrame(t.st, p.data(), static_cast<int32_t>(p.size()));
    return {!l.lines.empty(), t.speaker.events, t.st.display.ProtocolCounters[0xF0]};
}

TEST_F(Dispatch, HeaderSearchModes) {
    const SearchCase cases[] = {
        {SearchMode::Off, "DL1AA", true, false},
        {SearchMode::Include, "DL1AA", true, true},
        {SearchMode::Include, "DB0XX", false, false},
        {SearchMode::Exclude, "DL1AA", false, false},
        {SearchMode::Exclude, "DB0XX", true, true},
        {SearchMode::Include, "", false, false},
        {SearchMode::Exclude, "", true, true},
        {SearchMode::Include, "21.12.1996", true, true},
        {SearchMode::Include, "dl1aa", false, false},
        {3, "DB0XX", true, true},
        {7, "DL1AA", true, true},
    };
    for (const auto& c : cases) {
        const SearchSeen seen = searchOneFrame(&Settings::SuchHeader, &Settings::SuchHeaderString, c);
        EXPECT_EQ(seen.shown, c.shown) << int(c.mode) << " " << c.expression;
        EXPECT_EQ(seen.beeps, c.beeps ? HeaderBeep : std::vector<std::string>{})
            << int(c.mode) << " " << c.expression;
        EXPECT_EQ(seen.counted, 1) << "counted before the search";
    }
}

TEST_F(Dispatch, DataSearchModes) {
    const SearchCase cases[] = {
        {SearchMode::Off, "zzz", true, false},
        {SearchMode::Include, "body", true, true},
        {SearchMode::Include, "text", true, true},
        {SearchMode::Include, "body text", true, true},
        {SearchMode::Include, "body text!", false, false},
        {SearchMode::Include, "Body", false, false},
        {SearchMode::Exclude, "body", false, false},
        {SearchMode::Exclude, "zzz", true, true},
        {SearchMode::Include, "", true, true},
        {SearchMode::Include, "DL1AA", false, false},
        {4, "zzz", true, true},
    };
    for (const auto& c : cases) {
        const SearchSeen seen = searchOneFrame(&Settings::SuchData, &Settings::SuchDataString, c);
        EXPECT_EQ(seen.shown, c.shown) << int(c.mode) << " " << c.expression;
        EXPECT_EQ(seen.beeps, c.beeps ? DataBeep : std::vector<std::string>{})
            << int(c.mode) << " " << c.expression;
    }
}

TEST_F(Dispatch, EmptyBodiesNeverMatchTheDataSearch) {
    s.OnlyDataFrames = false;
    s.SuchData = SearchMode::Include;
    s.SuchDataString = "";
    receive(ui("DL1AA", "QST", 0xF0, ""));
    EXPECT_TRUE(lines.lines.empty());
    s.SuchData = SearchMode::Exclude;
    receive(ui("DL1AA", "QST", 0xF0, ""));
    EXPECT_FALSE(lines.lines.empty());
}

TEST_F(Dispatch, BothSearchesBeepInTurnAndBeepOffIsSilent) {
    s.SuchHeader = SearchMode::Include;
    s.SuchHeaderString = "QST";
    s.SuchData = SearchMode::Include;
    s.SuchDataString = "x";
    receive(ui("DL1AA", "QST", 0xF0, "x x"));
    std::vector<std::string> both = HeaderBeep;
    both.insert(both.end(), DataBeep.begin(), DataBeep.end());
    EXPECT_EQ(tp.speaker.events, both);
    s.Beep = false;
    tp.speaker.events.clear();
    receive(ui("DL1AA", "QST", 0xF0, "x x"));
    EXPECT_TRUE(tp.speaker.events.empty());
    EXPECT_EQ(lines.lines.size(), 4u);
}

TEST(LooksLikeText, BlankOrCarriageReturnInTheFirstTwentyBytes) {
    const std::string twentyLetters(20, 'a');
    EXPECT_FALSE(looksLikeText(viewOf(std::string_view("", 0))));
    EXPECT_TRUE(looksLikeText(viewOf(std::string_view(" ", 1))));
    EXPECT_TRUE(looksLikeText(viewOf(std::string_view("abc\r", 4))));
    EXPECT_FALSE(looksLikeText(viewOf(std::string_view("abc\n", 4))));
    const std::string late = twentyLetters + " ";
    EXPECT_FALSE(looksLikeText(viewOf(late)));
    const std::string edge = std::string(19, 'a') + "\r";
    EXPECT_TRUE(looksLikeText(viewOf(edge)));
    EXPECT_FALSE(looksLikeText(viewOf(std::string_view("a b", 1))));
}

}  // namespace
