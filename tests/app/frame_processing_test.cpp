// What the receive loop shows for frames that do not reach the dispatcher,
// and the limit on header line length.
#include "app/frame_processing.h"

#include <gtest/gtest.h>

#include <string>

#include "decoders/header_line.h"
#include "display/replay.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

using namespace ax25;

namespace {

const std::string Stamp = "21.12.1996  9:05.07";

struct Processing : ::testing::Test {
    TestProgram tp;
    LineCollector lines;
    void SetUp() override {
        tp.screen.setSink(&lines);
        tp.st.settings.Farbe_Fehler = 0x34;
        setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    }
    void TearDown() override { closeReplayFile(tp.st.replay, tp.screen); }
    // What the file holds once the link falls idle (the block is written then).
    std::string replayFile() {
        flushReplayFile(tp.st.replay);
        return tp.temp.read("Veskterm.rpl");
    }
    void receive(const Bytes& payload) {
        processFrame(tp.st, payload.data(), static_cast<int32_t>(payload.size()));
    }
};

TEST_F(Processing, KissCommandFramesAreShownAsDamaged) {
    Bytes p = kissPayload(frameBytes(ui("DL1AA", "QST", 0xF0, "text")));
    p[0] = 0x05;
    receive(p);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "[fehlerhaft] fm ");
    for (uint8_t a : lines.attrs[0]) EXPECT_EQ(a, 0x34);
    EXPECT_EQ(tp.st.display.ProtocolCounters[0xF0], 0);
}

TEST_F(Processing, SmackFrameWithBadCheckShowsItsWholeHeaderLine) {
    Bytes p = kissPayload(frameBytes(ui("DL1AA", "QST", 0xF0, "text")), true);
    p[p.size() - 3] ^= 0x01;
    receive(p);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "[fehlerhaft] fm DL1AA to QST ctl UIv pid F0  - " + Stamp);
    EXPECT_EQ(tp.st.display.SmackMark.str(), "[SMACK]");
    EXPECT_EQ(replayFile(), "");
}

TEST_F(Processing, GoodSmackFrameIsDispatched) {
    receive(kissPayload(frameBytes(ui("DL1AA", "QST", 0xF0, "text here")), true));
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[1], "text here");
    EXPECT_EQ(tp.st.display.SmackMark.str(), "[SMACK]");
    receive(kissPayload(frameBytes(ui("DL1AA", "QST", 0xF0, "plain"))));
    EXPECT_EQ(tp.st.display.SmackMark.str(), "");
}

TEST_F(Processing, ShortFrameIsShownAsDamagedWithTheCallsignsItHas) {
    Bytes p = kissPayload(frameBytes(command("DL1AA", "DB0AB", ctlRR(1))));
    p.pop_back();  // no control byte
    receive(p);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "[fehlerhaft] fm DL1AA to DB0AB");
}

TEST_F(Processing, DamagedHeaderLineBytesAreDrawnAsGlyphs) {
    Bytes p = kissPayload(frameBytes(ui("A\r\nB", "QST", 0xF0, "x")), true);
    // Callsign bytes 0x1A and 0x14 are CR and LF once shifted; break the check.
    ASSERT_EQ(p[8 + 1], 0x1A);
    ASSERT_EQ(p[8 + 2], 0x14);
    p.back() ^= 0xFF;
    receive(p);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0].substr(0, 21), "[fehlerhaft] fm A\r\nB ");
    EXPECT_EQ(tp.trafficRow(1).substr(0, 20), "[fehlerhaft] fm A\r\nB");
}

TEST_F(Processing, BareIpDatagramGoesToTheIpDecoderAndIsRecordedWithoutHeader) {
    Bytes ip = {0x45, 0x00, 0x00, 0x1C, 0x12, 0x34, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x2C, 0x00,
                0x00, 0x01, 0x2C, 0x00, 0x00, 0x02, 0x08, 0x00, 0xF7, 0xFF, 0x00, 0x00, 0x00, 0x00};
    receive(ip);
    ASSERT_FALSE(lines.lines.empty());
    for (const auto& l : lines.lines) {
        EXPECT_EQ(l.find("[fehlerhaft]"), std::string::npos);
        EXPECT_EQ(l.find("AX25"), std::string::npos);
    }
    EXPECT_EQ(tp.screen.column(), 1);
    std::string expected(1, '\0');
    expected += std::string("\x1C\0\0\0", 4);
    expected += std::string(ip.begin(), ip.end());
    EXPECT_EQ(replayFile(), expected);

    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::Off, Str255());
    receive(ip);
    EXPECT_EQ(replayFile(), expected);
}

TEST_F(Processing, EightDigipeatersAreShownRecordedAndCountedNineAreDamaged) {
    const std::vector<std::string> eight = {"DB0AAA-10", "DB0BBB-11", "DB0CCC-12", "DB0DDD-13",
                                            "DB0EEE-14", "DB0FFF-15", "DB0GGG-9",  "DB0HHH-8"};
    const Bytes p = kissPayload(frameBytes(ui("DL1ABC-15", "APRS-15", 0xF0, "long path", eight)));
    receive(p);
    const std::string line =
        "fm DL1ABC-15 to APRS-15 via DB0AAA-10,DB0BBB-11,DB0CCC-12,DB0DDD-13,DB0EEE-14,"
        "DB0FFF-15,DB0GGG-9,DB0HHH-8 ctl UIv pid F0  - " +
        Stamp;
    ASSERT_GE(line.size(), 115u);  // once the limit beyond which a frame went unseen
    ASSERT_EQ(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0],
              "\xB0\xB0"
              "AX25\xB0"
              "DL1ABC-15\xAF"
              "APRS-15 (DB0AAA-10,DB0BBB-11,DB0CCC-12,DB0DDD-13,"
              "DB0EEE-14,DB0FFF-15,DB0GGG-9,DB0HHH-8) UIv Text  " +
                  Stamp + " Len:9");
    EXPECT_EQ(lines.lines[1], "long path");
    EXPECT_EQ(tp.st.display.ProtocolCounters[0xF0], 1);
    EXPECT_EQ(replayFile(), std::string(1, static_cast<char>(line.size())) + line +
                                std::string("\x09\0\0\0", 4) + "long path");

    std::vector<std::string> nine = eight;
    nine.push_back("DB0III");
    lines.lines.clear();
    receive(kissPayload(frameBytes(ui("DL1ABC-15", "APRS-15", 0xF0, "too long", nine))));
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0].rfind("[fehlerhaft] fm DL1ABC-15 to APRS-15 via DB0AAA-10,", 0), 0u)
        << lines.lines[0];
    EXPECT_EQ(tp.st.display.ProtocolCounters[0xF0], 1);
}

}  // namespace
