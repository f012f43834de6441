// Status page 4 and the N key's list with the statistics of a real
// exchange: frames through the whole frame path, keys through the keyboard
// commands, and the screen cells read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "spy/connection_table.h"
#include "support/channel_builder.h"
#include "ui_fixture.h"

namespace {

using uitest::padded;
using uitest::UiProgram;
using Bytes = ax25::Bytes;

const std::string User = "DL1ABC";
const std::string Bbs = "DB0ZDF-10";
constexpr uint8_t Back = 0x78;    // Farbe_Status_Hintergrund
constexpr uint8_t System = 0x3F;  // Farbe_Systemmeldung

struct SpiedProgram : UiProgram {
    SpiedProgram() {
        st.ProgramVersion = "9.11.96 960726";
        st.settings.Spy = true;
        st.settings.SystemMeldungen = false;
    }
    void play(const Bytes& payload) {
        processFrame(st, payload.data(), static_cast<int32_t>(payload.size()));
    }
};

// The user's I frames lose N(S) 2 and send the last one twice; the mailbox
// answers twice; then another pair says hello, and the user a last word in
// a UI frame. The user: thirteen frames of 41 bytes, twelve of them new (38
// bytes); once the second round of numbers reaches 3, the frames before are
// written out and the hole at 2 is met: one lost.
void exchange(SpiedProgram& p) {
    const int ns[] = {0, 1, 3, 4, 5, 6, 7, 0, 1, 2, 3};
    for (int i = 0; i < 11; ++i) {
        p.play(channel::iFrame(User, Bbs, 0, ns[i], std::string("a") + static_cast<char>('A' + i) + "\r"));
        if (i == 4) p.play(channel::iFrame(Bbs, User, 5, 0, "bA\r"));
        if (i == 8) p.play(channel::iFrame(Bbs, User, 2, 1, "bB\r"));
    }
    p.play(channel::iFrame(User, Bbs, 0, 3, "aK\r"));
    p.play(channel::iFrame("DK5QM", "DO7PR-1", 0, 0, "Hallo Rainer\r"));
    p.play(channel::uiFrame(User, Bbs, "Ende\r"));
}

const std::string Heading = "Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls";
std::string userLine() {
    return " 1.    38/   41 Byte     12/   13/    1 Pakete   " + std::to_string(connectionIdOf(Bbs, User)) +
           "  DL1ABC\xAF"
           "DB0ZDF-10#";
}
const std::string MailboxLine = "        6/    6 Byte      2/    2/    0 Pakete ";
std::string otherLine() {
    return " 2.    13/   13 Byte      1/    1/    0 Pakete   " +
           std::to_string(connectionIdOf("DO7PR-1", "DK5QM")) +
           "  DK5QM\xAF"
           "DO7PR-1#";
}
const std::string Keys = " <-  ->  F5";

std::vector<std::string> statusRows(const UiProgram& p) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 4; ++r) rows.push_back(p.statusRow(r));
    return rows;
}

TEST(SpyStatus, PageFourShowsTheSelectedConnectionAndTheKeysStepThroughTheUsedSlots) {
    SpiedProgram p;
    exchange(p);
    EXPECT_EQ(p.st.spy.lastSpySlot, 1);

    p.pressExtended(Key::F4);
    EXPECT_EQ(statusRows(p), (std::vector<std::string>{padded(Heading), padded(userLine()),
                                                       padded(MailboxLine), padded(Keys)}));
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(p.statusRuns(row), (uitest::Runs{{Back, 79}})) << row;

    // Right: the other pair, which has sent in one direction only.
    p.pressExtended(Key::Right);
    EXPECT_EQ(statusRows(p),
              (std::vector<std::string>{padded(Heading), padded(otherLine()), padded(Keys), padded("")}));
    // Right again: the slots after it are free, so the selection goes round to 1.
    p.pressExtended(Key::Right);
    EXPECT_EQ(p.st.ui.selectedConnection, 1);
    EXPECT_EQ(p.statusRow(2), padded(userLine()));
    // Left from 1 goes to 20 and down past the free slots to 2.
    p.pressExtended(Key::Left);
    EXPECT_EQ(p.st.ui.selectedConnection, 2);
    EXPECT_EQ(p.statusRow(2), padded(otherLine()));
    // F5: the slot of the most recent frame.
    p.pressExtended(Key::F5);
    EXPECT_EQ(p.st.ui.selectedConnection, 1);
    EXPECT_EQ(p.statusRow(2), padded(userLine()));

    // S closes every connection: page 4 has nothing left to show.
    p.press('S');
    EXPECT_EQ(statusRows(p),
              (std::vector<std::string>{padded(Heading), padded(Keys), padded(""), padded("")}));
}

// Traffic-window row holding exactly this text, or 0.
int findRow(const UiProgram& p, const std::string& text) {
    for (int r = 1; r <= p.screen.windowHeight(Window::Traffic); ++r)
        if (p.trafficRow(r) == text) return r;
    return 0;
}

TEST(SpyStatus, TheNKeyListsEveryConnectionThenTheProtocolCounters) {
    SpiedProgram p;
    exchange(p);
    p.screen.clearWindow();
    std::vector<std::string> atFirstPause;
    p.user.duringWait = [&] {
        if (p.user.waits == 1)
            for (int r = 1; r <= 8; ++r) atFirstPause.push_back(p.trafficRow(r));
    };
    p.press('N');
    EXPECT_EQ(p.user.pauses, 2);

    const std::string spies = "------------- Spione ---------------------------------------------------";
    std::vector<std::string> trimmed = {userLine(), MailboxLine, otherLine()};
    for (std::string& s : trimmed) s.erase(s.find_last_not_of(' ') + 1);
    EXPECT_EQ(atFirstPause,
              (std::vector<std::string>{"", spies, Heading, trimmed[0], trimmed[1], trimmed[2], "", ""}))
        << "the list, then the pause";
    const int stats = findRow(p, "------------ Protokoll-Statistik ---------------------------------------");
    // The list's last line break leaves an empty row before it.
    ASSERT_EQ(stats, 8);
    EXPECT_EQ(p.trafficRow(9), "  Text:16");
    EXPECT_EQ(p.trafficRow(10), std::string(72, '-'));
    for (int row : {2, 3, 4, 8, 9}) EXPECT_EQ(p.screen.cell(row, 1).attr, System) << row;
    EXPECT_EQ(p.screen.cell(4, 10).attr, System) << "the calls are in the list's colour too";
}

}  // namespace
