// Keys pressed through the keyboard, read back from the settings, the status
// window and the traffic window.
#include <gtest/gtest.h>

#include <algorithm>

#include "decoders/protocol.h"
#include "platform/signals.h"
#include "ui/keys.h"
#include "ui/status.h"
#include "ui_fixture.h"

namespace {

using uitest::padded;
using uitest::Runs;
using uitest::UiProgram;

struct ToggleCase {
    uint8_t key;
    bool Settings::*field;
    uint8_t pageAfter;  // 0: the page stays as it was
};

TEST(Keys, EverySwitchKeyTogglesAndLeavesItsStatusPage) {
    const ToggleCase cases[] = {
        {'A', &Settings::ShowAX, 1},
        {'B', &Settings::Binaer, 1},
        {'C', &Settings::COMP, 1},
        {'F', &Settings::ShowFremdPID, 1},
        {'J', &Settings::OnlyDataFrames, 1},
        {'Q', &Settings::Beep, 1},
        {'M', &Settings::MailSpy, 0},
        {'R', &Settings::BCRx, 0},
        {'S', &Settings::Spy, 0},
        {'T', &Settings::AxBody, 0},
        {'V', &Settings::SystemMeldungen, 0},
    };
    for (const ToggleCase& tc : cases) {
        for (uint8_t key : {tc.key, static_cast<uint8_t>(tc.key + 32)}) {
            SCOPED_TRACE(std::string(1, static_cast<char>(key)));
            UiProgram p;
            p.st.ui.statusPage = 3;
            const bool before = p.st.settings.*tc.field;
            EXPECT_FALSE(p.press(key));
            EXPECT_EQ(p.st.settings.*tc.field, !before);
            EXPECT_EQ(p.st.ui.statusPage, tc.pageAfter ? tc.pageAfter : 3);
            EXPECT_FALSE(p.press(key));
            EXPECT_EQ(p.st.settings.*tc.field, before);
        }
    }
}

TEST(Keys, SwitchesShowOnPageOne) {
    UiProgram p;
    p.type("tfjcbqv");
    EXPECT_EQ(p.statusRow(1),
              padded("T=Textk\x94rper(aus) R=Broadcast RX(AN,0/0) M=MailSpy(aus,0/0) S=Spy(aus,0)"));
    EXPECT_EQ(p.statusRow(2),
              padded("A=AX25 zeigen(AN) F=Fremd-PID zeigen(aus) J=RR zeigen(AN) C=//Comp(AN)"));
    EXPECT_EQ(p.statusRow(3),
              padded("P=rePlay erzeugen(Aus) B=Bin\x84rdaten(AN) Q=Piepen(aus) V=Statusmeld.(aus)"));
    p.type("rms");
    EXPECT_EQ(p.statusRow(1),
              padded("T=Textk\x94rper(aus) R=Broadcast RX(aus,0/0) M=MailSpy(AN,0/0) S=Spy(AN,0)"));
}

TEST(Keys, PStepsTheReplayModeThroughAusAllesFremdPidAus) {
    UiProgram p;
    p.st.replay.fileName = "Veskterm.rpl";
    p.st.ui.statusPage = 2;
    const std::string rest = ") B=Bin\x84rdaten(aus) Q=Piepen(AN) V=Statusmeld.(AN)";
    for (const char* shown : {"Alles", "FremdPID", "Aus", "Alles"}) {
        SCOPED_TRACE(shown);
        EXPECT_FALSE(p.press('P'));
        EXPECT_EQ(p.st.ui.statusPage, 1);
        EXPECT_EQ(p.statusRow(3), padded(std::string("P=rePlay erzeugen(") + shown + rest));
    }
    EXPECT_TRUE(p.temp.exists("Veskterm.rpl"));
    EXPECT_EQ(p.st.replay.mode, ReplayMode::TextFrames);
}

TEST(Keys, NextReplayMode) {
    EXPECT_EQ(nextReplayMode(ReplayMode::Off), ReplayMode::TextFrames);
    EXPECT_EQ(nextReplayMode(ReplayMode::TextFrames), ReplayMode::OtherFrames);
    EXPECT_EQ(nextReplayMode(ReplayMode::OtherFrames), ReplayMode::Off);
    EXPECT_EQ(nextReplayMode(static_cast<ReplayMode>(3)), ReplayMode::Off);
    EXPECT_EQ(nextReplayMode(static_cast<ReplayMode>(255)), ReplayMode::Off);
}

TEST(Keys, CtrlDAndCtrlHStepTheSearchModesIncludingStoredValuesAboveTwo) {
    struct Case {
        uint8_t before, after;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {254, 255}, {255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before));
        UiProgram p;
        p.st.settings.SuchData = c.before;
        p.st.settings.SuchHeader = c.before;
        p.press(Key::CtrlD);
        EXPECT_EQ(p.st.settings.SuchData, c.after);
        EXPECT_EQ(p.st.settings.SuchHeader, c.before);
        EXPECT_EQ(p.st.ui.statusPage, 2);
        p.st.ui.statusPage = 1;
        // The Backspace key outside typing is Ctrl+H.
        p.press(Key::Backspace);
        EXPECT_EQ(p.st.settings.SuchHeader, c.after);
        EXPECT_EQ(p.st.settings.SuchData, c.after);
        EXPECT_EQ(p.st.ui.statusPage, 2);
        EXPECT_FALSE(p.st.ui.editActive);
    }
    UiProgram p;
    p.press(Key::CtrlH);
    EXPECT_EQ(p.statusRow(3), padded("Strg+H=Headersuche(EINSCHL.)  H=Headerausdruck:\"\"  "));
    p.press(Key::CtrlD);
    p.press(Key::CtrlD);
    EXPECT_EQ(p.statusRow(2), padded("Strg+D=Daten suchen(AUSSCHL.) D=Daten-Suchausdruck:\"\"  "));
}

TEST(Keys, TypingASearchExpression) {
    UiProgram p;
    p.st.settings.SuchDataString = "DB0";
    p.st.ui.statusPage = 3;
    // D continues the present text; letters keep their case; commands do not act.
    p.type("d-x aQ");
    EXPECT_TRUE(p.st.ui.editActive);
    EXPECT_EQ(p.st.ui.statusPage, 2);
    EXPECT_EQ(p.st.settings.SuchDataString.str(), "DB0-x aQ");
    EXPECT_TRUE(p.st.settings.ShowAX);
    // Function and cursor keys are dropped with both their codes.
    p.pressExtended(Key::F1);
    p.pressExtended(Key::Left);
    EXPECT_EQ(p.st.settings.SuchDataString.str(), "DB0-x aQ");
    EXPECT_EQ(p.st.ui.statusPage, 2);
    EXPECT_EQ(p.st.ui.selectedConnection, 1);
    p.press(Key::Backspace);
    p.press(Key::Backspace);
    EXPECT_FALSE(p.press(Key::Enter));
    EXPECT_FALSE(p.st.ui.editActive);
    EXPECT_EQ(p.st.ui.editTarget, nullptr);
    EXPECT_EQ(p.st.settings.SuchDataString.str(), "DB0-x ");
    EXPECT_EQ(p.statusRow(2), padded("Strg+D=Daten suchen(aus) D=Daten-Suchausdruck:\"DB0-x \"  "));

    // H edits the header expression; Backspace on an empty text does nothing.
    p.press('h');
    for (int i = 0; i < 3; ++i) p.press(Key::Backspace);
    p.type("dl1\t");
    p.press(Key::Enter);
    EXPECT_EQ(p.st.settings.SuchHeaderString.str(), "dl1\t");
    EXPECT_EQ(p.st.settings.SuchDataString.str(), "DB0-x ");
    EXPECT_EQ(p.st.settings.SuchHeader, 0);
}

TEST(Keys, ASearchExpressionStopsAt255Characters) {
    UiProgram p;
    p.press('H');
    p.type(std::string(300, 'k'));
    EXPECT_EQ(p.st.settings.SuchHeaderString.size(), 255u);
    p.press(Key::Backspace);
    p.type("zz");
    EXPECT_EQ(p.st.settings.SuchHeaderString.str(), std::string(254, 'k') + "z");
}

TEST(Keys, EscWhileTypingEndsTheTypingAndASecondEscEndsTheProgram) {
    UiProgram p;
    p.press('D');
    p.type("CQ");
    EXPECT_FALSE(p.press(Key::Esc));
    EXPECT_FALSE(p.st.ui.editActive);
    EXPECT_EQ(p.st.settings.SuchDataString.str(), "CQ");
    EXPECT_EQ(p.trafficRow(2), "");
    EXPECT_TRUE(p.press(Key::Esc));
    EXPECT_EQ(p.trafficRow(2), " Ende.....");
}

TEST(Keys, EndKeysWriteEndeBetweenLineBreaksInTheTrafficWindow) {
    for (uint8_t key : {uint8_t('X'), uint8_t('x'), Key::Esc, Key::CtrlC}) {
        SCOPED_TRACE(static_cast<int>(key));
        UiProgram p;
        p.screen.write("fm DB0ABC to CQ");
        p.screen.setAttribute(0x1B);
        EXPECT_TRUE(p.press(key));
        EXPECT_EQ(p.trafficRow(1), "fm DB0ABC to CQ");
        EXPECT_EQ(p.trafficRow(2), " Ende.....");
        EXPECT_EQ(p.screen.cell(2, 2).attr, 0x1B);
        EXPECT_EQ(p.screen.row(), 3);
        EXPECT_EQ(p.screen.column(), 1);
        // The status window is drawn again after the end key too.
        EXPECT_EQ(p.statusRow(1).substr(0, 6), "T=Text");
    }
}

TEST(Keys, OtherKeysOnlyRedraw) {
    UiProgram p;
    p.st.ui.statusPage = 3;
    auto switches = [](const Settings& s) {
        return std::vector<bool>{s.AxBody,
                                 s.Binaer,
                                 s.Spy,
                                 s.BCRx,
                                 s.MailSpy,
                                 s.ShowAX,
                                 s.ShowFremdPID,
                                 s.COMP,
                                 s.OnlyDataFrames,
                                 s.Beep,
                                 s.SystemMeldungen,
                                 s.SuchData != 0,
                                 s.SuchHeader != 0};
    };
    const std::vector<bool> before = switches(p.st.settings);
    p.st.display.ProtocolCounters[0xF0] = 9;
    for (uint8_t key : {uint8_t('Z'), uint8_t('1'), uint8_t(13), uint8_t(0x84), uint8_t(127)})
        EXPECT_FALSE(p.press(key));
    EXPECT_FALSE(p.pressExtended(0x44));  // F10
    EXPECT_EQ(p.st.ui.statusPage, 3);
    EXPECT_EQ(switches(p.st.settings), before);
    EXPECT_FALSE(p.st.ui.editActive);
    EXPECT_EQ(p.statusRow(1), padded("  " + protocolName(0xF0).str() + ":9"));
}

TEST(Keys, TabAndTheFunctionKeysChooseThePage) {
    UiProgram p;
    for (uint8_t page : {2, 3, 4, 1, 2}) {
        p.press(Key::Tab);
        EXPECT_EQ(p.st.ui.statusPage, page);
    }
    const std::pair<uint8_t, uint8_t> fkeys[] = {{Key::F4, 4}, {Key::F1, 1}, {Key::F3, 3}, {Key::F2, 2}};
    for (auto [scan, page] : fkeys) {
        p.pressExtended(scan);
        EXPECT_EQ(p.st.ui.statusPage, page);
    }
    p.pressExtended(Key::F4);
    EXPECT_EQ(p.statusRow(1), padded("Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls"));
    EXPECT_EQ(p.statusRow(2), padded(" <-  ->  F5"));
}

TEST(Keys, CursorKeysSetTheStepAndShowPage4) {
    struct Case {
        uint8_t scan;
        int16_t step;
    };
    for (Case c : {Case{Key::Left, -1}, Case{Key::Up, -1}, Case{Key::Right, 1}, Case{Key::Down, 1},
                   Case{Key::Home, 1}, Case{Key::End, -1}, Case{Key::F5, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.scan));
        UiProgram p;
        p.st.ui.selectionStep = c.scan == Key::F5 ? 1 : -c.step;
        EXPECT_FALSE(p.pressExtended(c.scan));
        EXPECT_EQ(p.st.ui.statusPage, 4);
        EXPECT_EQ(p.st.ui.selectionStep, c.step);
        EXPECT_GE(p.st.ui.selectedConnection, 1);
        EXPECT_LE(p.st.ui.selectedConnection, 20);
    }
}

TEST(Keys, LeftArrowFromSlot1WrapsToSlot20AndSearchesDownwards) {
    UiProgram p;
    p.pressExtended(Key::Left);
    // No slot is in use: the search gives up after 21 steps down from slot 20.
    EXPECT_EQ(p.st.ui.selectedConnection, 19);
    EXPECT_EQ(p.statusRow(2), padded(" <-  ->  F5"));
    // The selection found stays where the search left it.
    p.st.ui.selectedConnection = 25;
    p.st.ui.selectionStep = 1;
    drawStatus(p.st.uiContext);
    EXPECT_EQ(p.st.ui.selectedConnection, 2);
}

TEST(Pause, SpaceShowsThePauseAndOnlyTheSpaceBarEndsIt) {
    UiProgram p;
    p.user.waitsPerPause = 4;
    // Keys pressed during the pause are read and dropped, both codes of an
    // extended key included; the space that ends it starts no second pause.
    p.user.duringWait = [&p] {
        if (p.user.waits == 2) {
            p.keyboard.press('A');
            p.keyboard.pressExtended(Key::F3);
            p.keyboard.press('x');
        }
    };
    EXPECT_FALSE(p.press(' '));
    EXPECT_EQ(p.user.pauses, 1);
    EXPECT_EQ(p.user.waits, 4);
    EXPECT_TRUE(p.st.settings.ShowAX);
    EXPECT_EQ(p.st.ui.statusPage, 1);
    EXPECT_TRUE(p.keyboard.keys.empty());
    for (int ms : p.user.waitMs) EXPECT_EQ(ms, 300);

    EXPECT_EQ(p.user.statusRow1[0], padded("  Pause "));
    EXPECT_EQ(p.user.statusRow2[0], padded("    (Fortsetzen mit <Leertaste>)"));
    EXPECT_EQ(p.user.statusRow2Runs[0], (Runs{{0xBE, 32}, {0x70, 47}}));
    // The Scroll Lock light blinks while waiting and is off afterwards.
    EXPECT_EQ(p.user.scrollLockDuringWait, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(p.st.ui.keyboardFlags & 0x10, 0);
    // The status page is back.
    EXPECT_EQ(p.statusRow(1).substr(0, 6), "T=Text");
    EXPECT_EQ(p.screen.currentWindow(), Window::Traffic);
}

// Ctrl+C in a pause ends the wait and the program as the end keys do: the
// pause of the space bar, the N key's after the connection list and after
// the protocol counters. No pause waits after it.
TEST(Pause, CtrlCEndsTheWaitAndTheProgram) {
    struct Case {
        uint8_t key;
        bool spy;
        const char* neverShown;  // what would have come after the pause
    };
    for (const Case& c :
         {Case{' ', false, ""}, Case{'N', true, "------------ Protokoll-Statistik"}, Case{'N', false, ""}}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + (c.spy ? " with Spy" : ""));
        UiProgram p;
        p.st.settings.Spy = c.spy;
        p.user.waitsPerPause = 1000;
        p.user.duringWait = [&p] {
            if (p.user.waits == 2) p.keyboard.press(Key::CtrlC);
        };
        EXPECT_TRUE(p.press(c.key));
        EXPECT_EQ(p.user.waits, 2);
        EXPECT_TRUE(p.st.ui.ending);
        const std::vector<std::string> rows = p.trafficLines();
        const auto ende = std::find(rows.begin(), rows.end(), " Ende.....");
        ASSERT_NE(ende, rows.end());
        EXPECT_EQ(ende + 1 < rows.end() ? *(ende + 1) : "", "");
        for (const std::string& row : rows)
            EXPECT_TRUE(!*c.neverShown || row.find(c.neverShown) == std::string::npos) << row;
        EXPECT_EQ(p.statusRow(1).substr(0, 6), "T=Text");
        pause(p.st.uiContext, "x");
        EXPECT_EQ(p.user.waits, 2);
    }
}

TEST(Pause, MessageAttributesAndTheTrafficCursor) {
    UiProgram p;
    p.screen.write("fm DB0ABC");
    p.keyboard.press(' ');
    pause(p.st.uiContext, "  Pause ");
    p.screen.write(" to CQ");
    EXPECT_EQ(p.trafficRow(1), "fm DB0ABC to CQ");
    EXPECT_EQ(p.user.waits, 0);
    EXPECT_EQ(p.keyboard.keys.size(), 0u);

    p.user.duringWait = [&p] {
        EXPECT_EQ(p.statusRuns(1), (Runs{{0x3E, 8}, {0x70, 71}}));
        EXPECT_EQ(p.statusRuns(3), (Runs{{0x70, 79}}));
        EXPECT_EQ(p.screen.currentWindow(), Window::Traffic);
    };
    pause(p.st.uiContext, "  Pause ");
    EXPECT_EQ(p.user.waits, 1);
}

TEST(Pause, ReturnsAtOnceWithoutAKeyboardOrOnAStopSignal) {
    {
        UiProgram p;
        p.keyboard.isPresent = false;
        p.st.ui.statusPage = 4;
        pause(p.st.uiContext, "x");
        EXPECT_EQ(p.user.waits, 0);
        EXPECT_EQ(p.statusRow(2), padded(" <-  ->  F5"));
        EXPECT_EQ(p.st.ui.keyboardFlags & 0x10, 0);
    }
    {
        UiProgram p;
        p.user.waitsPerPause = 1000000;
        p.user.duringWait = [&p] {
            if (p.user.waits == 3) requestStop();
        };
        pause(p.st.uiContext, "x");
        resetStopSignal();
        EXPECT_EQ(p.user.waits, 3);
        EXPECT_EQ(p.statusRow(1).substr(0, 6), "T=Text");
    }
}

TEST(StatisticsKey, ProtocolStatisticsBetweenDashedLinesThenAPause) {
    UiProgram p;
    p.st.display.ProtocolCounters[0xF0] = 42;
    p.screen.write("last frame");
    EXPECT_FALSE(p.press('N'));
    const std::string stats = "  " + protocolName(0xF0).str() + ":42";
    EXPECT_EQ(p.trafficRow(1), "last frame");
    EXPECT_EQ(p.trafficRow(2), "------------ Protokoll-Statistik ---------------------------------------");
    EXPECT_EQ(p.trafficRow(3), stats);
    EXPECT_EQ(p.trafficRow(4), std::string(72, '-'));
    EXPECT_EQ(p.trafficRow(5), "");
    EXPECT_EQ(p.screen.cell(2, 1).attr, 0x3F);
    EXPECT_EQ(p.screen.cell(3, 3).attr, 0x3F);
    EXPECT_EQ(p.screen.cell(4, 72).attr, 0x3F);
    EXPECT_EQ(p.user.pauses, 1);
    EXPECT_EQ(p.user.statusRow1[0], padded(""));
    EXPECT_EQ(p.user.statusRow2[0], padded("    (Fortsetzen mit <Leertaste>)"));
    EXPECT_EQ(p.st.ui.statusPage, 1);
}

// Traffic-window row holding exactly this text, or 0.
int findRow(const UiProgram& p, const std::string& text) {
    for (int r = 1; r <= p.screen.windowHeight(Window::Traffic); ++r)
        if (p.trafficRow(r) == text) return r;
    return 0;
}

TEST(StatisticsKey, WithSpyOnTheConnectionListComesFirstWithItsOwnPause) {
    const std::string spyHeading = "------------- Spione ---------------------------------------------------";
    const std::string statsHeading =
        "------------ Protokoll-Statistik ---------------------------------------";
    UiProgram p;
    p.st.settings.Spy = true;
    p.st.ui.statusPage = 3;
    p.user.duringWait = [&] {
        // The first pause comes after the connection list, before the statistics.
        if (p.user.waits == 1) {
            EXPECT_EQ(findRow(p, spyHeading), 2);
            EXPECT_EQ(findRow(p, statsHeading), 0);
        }
    };
    p.press('n');
    EXPECT_EQ(p.user.pauses, 2);
    EXPECT_EQ(p.trafficRow(1), "");
    EXPECT_EQ(findRow(p, spyHeading), 2);
    const int stats = findRow(p, statsHeading);
    ASSERT_GT(stats, 2);
    EXPECT_EQ(p.trafficRow(stats + 1), "");
    EXPECT_EQ(p.trafficRow(stats + 2), std::string(72, '-'));
    for (int row : {2, stats, stats + 2}) EXPECT_EQ(p.screen.cell(row, 1).attr, 0x3F) << row;
    EXPECT_EQ(p.st.ui.statusPage, 3);
}

}  // namespace
