// The display lines the web view streams: the ring keeps the newest lines
// with their attribute runs, numbers them, and lets a reader that fell
// behind find out how many it lost; the sink on the screen model hands it
// the traffic window's lines as they were written.
#include "serve/line_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text_screen.h"
#include "serve/web_lines.h"

namespace {

DisplayLine lineOf(const std::string& text, uint8_t attr = 0x0F, uint64_t frame = 0) {
    DisplayLine l;
    l.frame = frame;
    l.textLength = static_cast<uint16_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) l.text[i] = static_cast<uint8_t>(text[i]);
    l.runCount = 1;
    l.runs[0] = LineRun{static_cast<uint16_t>(text.size()), attr};
    return l;
}

std::vector<DisplayLine> readAll(const LineRing& ring, uint64_t from, uint64_t& first) {
    std::vector<DisplayLine> out(LineRing::Lines);
    out.resize(ring.read(from, out.data(), out.size(), first));
    return out;
}

TEST(LineRing, KeepsTheNewestLinesInOrderAndCountsWhatAReaderLost) {
    auto ring = std::make_unique<LineRing>();
    for (int i = 0; i < 10; ++i) ring->push(lineOf("line " + std::to_string(i), static_cast<uint8_t>(i), 7));
    uint64_t first = 0;
    std::vector<DisplayLine> got = readAll(*ring, 3, first);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(got[0].view(), "line 3");
    EXPECT_EQ(got[0].seq, 3u);
    EXPECT_EQ(got[0].frame, 7u);
    EXPECT_EQ(got[0].runs[0].attr, 3);
    EXPECT_EQ(got[6].view(), "line 9");

    // More lines than places: the oldest go, a reader of line 0 starts at
    // the oldest held and sees the gap in the numbers.
    for (std::size_t i = 10; i < LineRing::Lines + 100; ++i) ring->push(lineOf("x" + std::to_string(i)));
    EXPECT_EQ(ring->next(), LineRing::Lines + 100);
    EXPECT_EQ(ring->oldest(), 100u);
    got = readAll(*ring, 0, first);
    EXPECT_EQ(first, 100u);
    ASSERT_EQ(got.size(), LineRing::Lines);
    EXPECT_EQ(got.front().view(), "x100");
    EXPECT_EQ(got.back().view(), "x" + std::to_string(LineRing::Lines + 99));
}

TEST(LineRing, LongLinesWrapAroundTheBlockAndPushOutWhatTheyCover) {
    auto ring = std::make_unique<LineRing>();
    // Lines of 1000 bytes: the block holds about 260 of them; each wraps at
    // some point, and the survivors read back whole.
    for (int i = 0; i < 2000; ++i) ring->push(lineOf(std::string(1000, static_cast<char>('a' + i % 26))));
    const uint64_t held = ring->next() - ring->oldest();
    EXPECT_LE(held * 1000, LineRing::Bytes);
    EXPECT_GT(held * 1100, LineRing::Bytes - 2000);
    uint64_t first = 0;
    for (const DisplayLine& l : readAll(*ring, 0, first)) {
        ASSERT_EQ(l.textLength, 1000);
        EXPECT_EQ(l.view(), std::string(1000, static_cast<char>('a' + l.seq % 26))) << l.seq;
    }
}

TEST(WebLineSink, TheTrafficWindowsLinesArriveWithTheirRunsAndFrame) {
    auto ring = std::make_unique<LineRing>();
    WebLineSink sink(*ring);
    TextScreen screen(25);
    screen.setSink(&sink);
    sink.setFrame(42);
    screen.setAttribute(0x1B);
    screen.write("fm DL1ABC");
    screen.setAttribute(0x0F);
    screen.writeReceived(std::string_view("\r\n<b>", 5));  // received bytes: glyphs, no line end
    screen.endLine();
    sink.setFrame(0);
    // The status window is not the traffic window: nothing of it arrives.
    screen.selectWindow(Window::Status);
    screen.write("T=Textk\x94rper(AN)\r\n");
    screen.selectWindow(Window::Traffic);
    screen.write(std::string(100, 'x') + "\n");  // one line across a wrap
    screen.setSink(nullptr);

    uint64_t first = 0;
    std::vector<DisplayLine> got = readAll(*ring, 0, first);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].view(), std::string("fm DL1ABC\r\n<b>"));
    EXPECT_EQ(got[0].frame, 42u);
    ASSERT_EQ(got[0].runCount, 2);
    EXPECT_EQ(got[0].runs[0].attr, 0x1B);
    EXPECT_EQ(got[0].runs[0].length, 9);
    EXPECT_EQ(got[0].runs[1].attr, 0x0F);
    EXPECT_EQ(got[0].runs[1].length, 5);
    EXPECT_EQ(got[1].view(), std::string(100, 'x'));
    EXPECT_EQ(got[1].frame, 0u);
}

TEST(WebLineSink, ALineBeyondItsRoomIsCutAndRunsBeyondTheirsKeepTheLastAttribute) {
    auto ring = std::make_unique<LineRing>();
    WebLineSink sink(*ring);
    for (std::size_t i = 0; i < DisplayLine::MaxRuns + 10; ++i) sink.put("ab", static_cast<uint8_t>(i));
    sink.put(std::string(DisplayLine::MaxText, 'z'), 0x07);
    sink.endLine();
    uint64_t first = 0;
    std::vector<DisplayLine> got = readAll(*ring, 0, first);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].textLength, DisplayLine::MaxText);
    EXPECT_EQ(got[0].runCount, DisplayLine::MaxRuns);
    std::size_t covered = 0;
    for (std::size_t r = 0; r < got[0].runCount; ++r) covered += got[0].runs[r].length;
    EXPECT_EQ(covered, DisplayLine::MaxText);
}

}  // namespace
