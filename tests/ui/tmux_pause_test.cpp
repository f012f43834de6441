// Ctrl+C in a pause, in a real terminal: in the pause of the space bar and
// in the N key's connection list it ends the program as the end keys do
// (" Ende....." in the traffic window, then the normal shutdown); in the
// connection list written at the exit it skips the pauses still to come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/channel_builder.h"
#include "support/tmux_program.h"

namespace {

using tmuxtest::Pane;
using tmuxtest::ProgramInTmux;

const std::string Waiting = "    (Fortsetzen mit <Leertaste>)";

bool pausing(const ProgramInTmux& v, const Pane& p) { return v.status(p)[1] == Waiting; }

// " Ende....." stands in the traffic window, and after the end on the
// normal screen among the closing lines.
void expectEnded(ProgramInTmux& v) {
    ASSERT_EQ(v.waitForExit(), "0") << v.capture().text();
    const std::string shown = v.capture().text();
    const std::size_t ende = shown.find(" Ende.....");
    EXPECT_NE(ende, std::string::npos) << shown;
    EXPECT_LT(ende, shown.find("Vesk/Dos/KISS (Dos)")) << shown;
    EXPECT_NE(v.dataFile("Vesk.Ini").find("\r\nSpy="), std::string::npos) << "the settings were saved";
}

// n pairs, one I frame each.
std::vector<ax25::Bytes> pairs(int n) {
    std::vector<ax25::Bytes> frames;
    for (int i = 0; i < n; ++i)
        frames.push_back(channel::iFrame("DL" + std::to_string(10 + i) + "AB", "DB0BBS", 0, 0, "Hallo\r"));
    return frames;
}

TEST(CtrlCInAPause, TheSpaceBarsPauseEndsTheProgram) {
    if (!tmuxtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    ProgramInTmux v("pause", "");
    ASSERT_TRUE(v.started());
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("Verwendet werden 25 Bildschirmzeilen"); }))
        << v.last.text();
    v.keys("Space");
    ASSERT_TRUE(v.waitFor([&](const Pane& p) { return pausing(v, p); })) << v.last.text();
    v.keys("C-c");
    expectEnded(v);
}

TEST(CtrlCInAPause, TheNKeysListEndsTheProgramBeforeTheProtocolCounters) {
    if (!tmuxtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    ProgramInTmux v("nlist", "Spy=true\r\n");
    ASSERT_TRUE(v.started());
    ASSERT_TRUE(v.send(pairs(2)));
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("S=Spy(AN,2)"); })) << v.last.text();
    v.keys("N");
    ASSERT_TRUE(v.waitFor([&](const Pane& p) { return pausing(v, p); })) << v.last.text();
    v.keys("C-c");
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has(" Ende....."); })) << v.last.text();
    EXPECT_FALSE(v.last.has("Protokoll-Statistik")) << v.last.text();
    expectEnded(v);
}

// Twenty pairs in a window of eight rows: the list at the exit pauses every
// six; Ctrl+C in the first pause lets the rest go by without waiting.
TEST(CtrlCInAPause, TheExitsListSkipsTheRemainingPauses) {
    if (!tmuxtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    ProgramInTmux v("exitlist", "Spy=true\r\n", 12);
    ASSERT_TRUE(v.started());
    ASSERT_TRUE(v.send(pairs(20)));
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("S=Spy(AN,20)"); })) << v.last.text();
    v.keys("X");
    ASSERT_TRUE(v.waitFor([&](const Pane& p) { return pausing(v, p); })) << v.last.text();
    EXPECT_FALSE(v.last.has("DL29AB")) << "the list waits before its end:\n" << v.last.text();
    v.keys("C-c");
    // It ends without another key; the whole list is among the closing lines.
    ASSERT_EQ(v.waitForExit(), "0") << v.capture().text();
    const std::string shown = v.capture().text();
    EXPECT_NE(shown.find("DL29AB»DB0BBS#"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Vesk/Dos/KISS (Dos)"), std::string::npos) << shown;
}

}  // namespace
