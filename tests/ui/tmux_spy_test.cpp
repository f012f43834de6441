// The spy's statistics in a real terminal: veskterm runs with Spy on in a
// detached tmux session on a FIFO this test writes sessions into; F4 shows
// status page 4, the arrows step through the connections, N lists them in
// the traffic window with its pauses, Space goes on. X ends the run through
// the normal shutdown, which leaves the spy files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "spy/connection_table.h"
#include "support/channel_builder.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/tmux_pane.h"
#include "support/tmux_program.h"

namespace {

using tmuxtest::Pane;

// veskterm in its own tmux server, with Spy on in its data directory.
class SpyInTmux : public tmuxtest::ProgramInTmux {
public:
    SpyInTmux() : ProgramInTmux("spy", "Spy=true\r\n") {}
    bool waitForStatus(const std::vector<std::string>& rows) {
        return waitFor([&](const Pane& p) { return status(p) == rows; });
    }
};

std::string lines(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

TEST(SpyInATerminal, PageFourTheArrowsAndTheNKeyShowTheConnections) {
    REQUIRE_OR_SKIP(tmuxtest::haveTmux(), "tmux is not installed");
    SpyInTmux v;
    ASSERT_TRUE(v.started()) << "tmux session or FIFO could not be set up";
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("Verwendet werden 25 Bildschirmzeilen"); }))
        << v.last.text();

    // A user reads from a mailbox (one frame sent twice), another pair says hello.
    ASSERT_TRUE(v.send({channel::iFrame("DL1ABC", "DB0ZDF-10", 0, 0, "l\r"),
                        channel::iFrame("DB0ZDF-10", "DL1ABC", 1, 0, "Hallo DL1ABC\r"),
                        channel::iFrame("DL1ABC", "DB0ZDF-10", 1, 1, "r 4711\r"),
                        channel::iFrame("DL1ABC", "DB0ZDF-10", 1, 1, "r 4711\r"),
                        channel::iFrame("DK5QM", "DO7PR-1", 0, 0, "Hallo Rainer\r")}));
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("S=Spy(AN,2)"); })) << lines(v.status(v.last));

    const std::string heading = "Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls";
    const std::string first = " 1.     9/   16 Byte      2/    3/    0 Pakete   " +
                              std::to_string(connectionIdOf("DB0ZDF-10", "DL1ABC")) + "  DL1ABC»DB0ZDF-10#";
    const std::string answers = "       13/   13 Byte      1/    1/    0 Pakete";
    const std::string second = " 2.    13/   13 Byte      1/    1/    0 Pakete   " +
                               std::to_string(connectionIdOf("DO7PR-1", "DK5QM")) + "  DK5QM»DO7PR-1#";
    const std::string keys = " <-  ->  F5";

    v.keys("F4");
    ASSERT_TRUE(v.waitForStatus({heading, first, answers, keys})) << lines(v.status(v.last));
    v.keys("Right");
    ASSERT_TRUE(v.waitForStatus({heading, second, keys, ""})) << lines(v.status(v.last));
    v.keys("Left");
    ASSERT_TRUE(v.waitForStatus({heading, first, answers, keys})) << lines(v.status(v.last));

    // N: the connection list in the traffic window, then a pause.
    v.keys("N");
    ASSERT_TRUE(v.waitFor([&v](const Pane& p) {
        return v.status(p)[1] == "    (Fortsetzen mit <Leertaste>)";
    })) << v.last.text();
    const std::string list = "------------- Spione ---------------------------------------------------\n" +
                             heading + "\n" + first + "\n" + answers + "\n" + second + "\n";
    EXPECT_TRUE(v.last.has(list)) << v.last.text();
    EXPECT_FALSE(v.last.has("Protokoll-Statistik")) << v.last.text();

    // Space: the protocol counters, and the second pause.
    v.keys("Space");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.has("------------ Protokoll-Statistik ---------------------------------------\n  Text:5\n" +
                     std::string(72, '-') + "\n");
    })) << v.last.text();
    ASSERT_TRUE(
        v.waitFor([&v](const Pane& p) { return v.status(p)[1] == "    (Fortsetzen mit <Leertaste>)"; }));

    // Space: page 4 again.
    v.keys("Space");
    ASSERT_TRUE(v.waitForStatus({heading, first, answers, keys})) << lines(v.status(v.last));

    v.keys("X");
    ASSERT_EQ(v.waitForExit(), "0");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(v.temp.file("data/SPY"))) {
        ++files;
        EXPECT_EQ(v.temp.read("data/SPY/" + e.path().filename().string()).substr(0, 6), "From: ");
    }
    EXPECT_EQ(files, 2u);
}

}  // namespace
