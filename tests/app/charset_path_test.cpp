// Received text in the charset chosen for it: a frame's text in UTF-8 or
// Latin-1 shows as the code page 437 characters it means, and the data search
// finds the typed expression as the station sent it. Hex dumps, callsigns and
// the replay file keep the bytes as received.
#include <gtest/gtest.h>

#include <string>

#include "app/frame_processing.h"
#include "display/replay.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

using namespace ax25;

namespace {

struct CharsetCase {
    Charset charset;
    std::string sent;   // the frame's text as the station sent it
    std::string shown;  // the body line (code page 437)
};

std::vector<std::string> linesOf(Charset charset, const std::string& text, TestProgram& tp) {
    LineCollector lines;
    tp.screen.setSink(&lines);
    tp.st.useCharset(charset);
    const Bytes p = kissPayload(frameBytes(ui("DL1AA", "QST", 0xF0, text)));
    processFrame(tp.st, p.data(), static_cast<int32_t>(p.size()));
    tp.screen.setSink(nullptr);
    return lines.lines;
}

TEST(CharsetPath, TextFramesShowWhatTheStationMeant) {
    const CharsetCase cases[] = {
        {Charset::Cp437,
         "Gr\x81\xE1"
         "e aus M\x81nchen",
         "Gr\x81\xE1"
         "e aus M\x81nchen"},
        {Charset::Utf8,
         "Gr\xC3\xBC\xC3\x9F"
         "e aus M\xC3\xBCnchen",
         "Gr\x81\xE1"
         "e aus M\x81nchen"},
        {Charset::Latin1,
         "Gr\xFC\xDF"
         "e aus M\xFCnchen",
         "Gr\x81\xE1"
         "e aus M\x81nchen"},
        // A character code page 437 lacks, and a sequence broken off by a
        // CR (its bytes shown as they are, the rest after the line break).
        {Charset::Utf8, "Euro \xE2\x82\xAC and \xC3\r\xA4 x", "Euro \xB1 and \xC3\xFE"},
    };
    for (const CharsetCase& c : cases) {
        TestProgram tp;
        const std::vector<std::string> lines = linesOf(c.charset, c.sent, tp);
        ASSERT_GE(lines.size(), 2u) << c.sent;
        EXPECT_EQ(lines[1], c.shown) << charsetName(c.charset);
        if (c.sent.find('\r') != std::string::npos) {
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[2], "\xA4 x");
        }
    }
}

TEST(CharsetPath, TheDataSearchLooksForTheExpressionAsSent) {
    for (Charset charset : {Charset::Utf8, Charset::Latin1}) {
        TestProgram tp;
        tp.st.settings.SuchData = SearchMode::Include;
        tp.st.settings.SuchDataString = "M\x81nchen";  // typed: code page 437
        const std::string sent =
            charset == Charset::Utf8 ? "aus M\xC3\xBCnchen" : std::string("aus M\xFCnchen");
        EXPECT_EQ(linesOf(charset, sent, tp).size(), 2u) << charsetName(charset);
        EXPECT_EQ(linesOf(charset, "aus Hamburg", tp).size(), 0u) << charsetName(charset);
    }
}

TEST(CharsetPath, TheReplayFileKeepsTheBytesAsReceived) {
    TestProgram tp;
    setReplayMode(tp.st.replay, tp.st.io.dir, tp.screen, ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    linesOf(Charset::Utf8, "M\xC3\xBCnchen", tp);
    flushReplayFile(tp.st.replay);
    EXPECT_NE(tp.temp.read("Veskterm.rpl").find("M\xC3\xBCnchen"), std::string::npos);
    closeReplayFile(tp.st.replay, tp.screen);
}

}  // namespace
