// The four status pages as the user sees them: texts, attributes and where
// the lines break, on screens of different heights.
#include <gtest/gtest.h>

#include "decoders/protocol.h"
#include "ui/status.h"
#include "ui_fixture.h"

namespace {

using uitest::padded;
using uitest::Runs;
using uitest::UiProgram;

constexpr uint8_t Back = 0x78;   // Farbe_Status_Hintergrund
constexpr uint8_t Page1 = 0x76;  // Farbe_Status_Seite1
constexpr uint8_t Page2 = 0x70;  // Farbe_Status_Seite2
constexpr uint8_t Field = 0x3F;  // Farbe_Eingabe_Feld

const std::string SwitchesLine = "T=Textk\x94rper(AN) R=Broadcast RX(AN,0/0) M=MailSpy(aus,0/0) S=Spy(aus,0)";
const std::string KeyHelpLine =
    "TAB=Statusanz.wechs. <Leer>,N=Pause  ESC=Ende Vesk/Dos/KISS & R\x81"
    "ckkehr zu DOS";

// A row holding one text in one attribute, the rest of its 79 columns cleared.
Runs oneRun(const std::string& text, uint8_t attr) {
    const int n = static_cast<int>(text.size());
    if (n == 0 || attr == Back) return {{Back, 79}};
    if (n >= 79) return {{attr, 79}};
    return {{attr, n}, {Back, 79 - n}};
}

struct PageRow {
    std::string text;
    Runs runs;
};

struct PageCase {
    const char* name;
    uint8_t page;
    std::vector<PageRow> rows;
};

std::vector<PageCase> defaultPages() {
    const std::string p1a = "A=AX25 zeigen(AN) F=Fremd-PID zeigen(AN) J=RR zeigen(aus) C=//Comp(aus)";
    const std::string p1b = "P=rePlay erzeugen(Aus) B=Bin\x84rdaten(aus) Q=Piepen(AN) V=Statusmeld.(AN)";
    const std::string p2a = "Strg+D=Daten suchen(aus) D=Daten-Suchausdruck:\"\"  ";
    const std::string p2b = "Strg+H=Headersuche(aus)  H=Headerausdruck:\"\"  ";
    const std::string p4 = "Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls";
    return {
        {"Switches",
         1,
         {{SwitchesLine, oneRun(SwitchesLine, Back)},
          {p1a, oneRun(p1a, Page1)},
          {p1b, oneRun(p1b, Page1)},
          {KeyHelpLine, oneRun(KeyHelpLine, Back)}}},
        {"Searches",
         2,
         {{SwitchesLine, oneRun(SwitchesLine, Back)},
          {p2a, oneRun(p2a, Page2)},
          {p2b, oneRun(p2b, Page2)},
          {KeyHelpLine, oneRun(KeyHelpLine, Back)}}},
        // Before any frame: the empty statistics line, the separating line
        // break and the empty SMACK line.
        {"Protocols",
         3,
         {{"", oneRun("", Back)}, {"", oneRun("", Back)}, {"", oneRun("", Back)}, {"", oneRun("", Back)}}},
        // No connection in use: the heading and the key help only.
        {"Connection",
         4,
         {{p4, oneRun(p4, Back)},
          {" <-  ->  F5", oneRun("", Back)},
          {"", oneRun("", Back)},
          {"", oneRun("", Back)}}},
    };
}

class DefaultPages : public ::testing::TestWithParam<int> {};

TEST_P(DefaultPages, EachPageShowsItsFourRowsInTheLastRowsOfTheScreen) {
    const int rows = GetParam();
    for (const PageCase& pc : defaultPages()) {
        SCOPED_TRACE(pc.name);
        UiProgram p(rows);
        p.st.ui.statusPage = pc.page;
        drawStatus(p.st.uiContext);
        EXPECT_EQ(p.screen.windowTop(Window::Status), rows - 3);
        for (int r = 1; r <= 4; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            EXPECT_EQ(p.statusRow(r), padded(pc.rows[static_cast<std::size_t>(r - 1)].text));
            EXPECT_EQ(p.statusRuns(r), pc.rows[static_cast<std::size_t>(r - 1)].runs);
            // Column 80 belongs to neither status text.
            EXPECT_EQ(p.screen.cell(rows - 4 + r, 80).ch, ' ');
        }
        EXPECT_EQ(p.screen.currentWindow(), Window::Traffic);
        EXPECT_EQ(trafficWindowHeight(p.screen), rows - 4);
        EXPECT_EQ(p.trafficRow(rows - 4), "");
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenHeights, DefaultPages, ::testing::Values(25, 50));

TEST(StatusPage2, TheSearchExpressionsAreHighlightedWhileOneIsTyped) {
    UiProgram p;
    p.st.settings.SuchHeaderString = "DB0";
    p.press('D');
    p.type("CQ");
    const std::string a = "Strg+D=Daten suchen(aus) D=";
    const std::string af = "Daten-Suchausdruck:\"CQ\"  ";
    const std::string b = "Strg+H=Headersuche(aus)  H=";
    const std::string bf = "Headerausdruck:\"DB0\"  ";
    EXPECT_EQ(p.statusRow(2), padded(a + af));
    EXPECT_EQ(p.statusRuns(2), (Runs{{Page2, 27}, {Field, 25}, {Back, 79 - 52}}));
    EXPECT_EQ(p.statusRow(3), padded(b + bf));
    EXPECT_EQ(p.statusRuns(3), (Runs{{Page2, 27}, {Field, 22}, {Back, 79 - 49}}));
    EXPECT_EQ(p.statusRow(4), padded(KeyHelpLine));

    p.press(Key::Enter);
    EXPECT_EQ(p.statusRow(2), padded(a + af));
    EXPECT_EQ(p.statusRuns(2), (Runs{{Page2, 52}, {Back, 79 - 52}}));
    EXPECT_EQ(p.statusRuns(3), (Runs{{Page2, 49}, {Back, 79 - 49}}));
}

TEST(StatusPages, CountersModesAndOddStoredValuesAreShown) {
    UiProgram p;
    Settings& s = p.st.settings;
    p.st.mail.broadcastFrameCount = 1234;
    p.st.mail.broadcastMailCount = 5;
    p.st.spy.bulletinsStarted = 77;
    p.st.spy.bulletinsMailed = -1;
    p.st.spy.openSpyCount = 20;
    s.Spy = true;
    s.MailSpy = true;
    s.OnlyDataFrames = false;
    p.st.replay.mode = static_cast<ReplayMode>(7);  // no mode the P key gives
    drawStatus(p.st.uiContext);
    EXPECT_EQ(p.statusRow(1),
              padded("T=Textk\x94rper(AN) R=Broadcast RX(AN,1234/5) M=MailSpy(AN,77/-1) S=Spy(AN,20)"));
    EXPECT_EQ(p.statusRow(2),
              padded("A=AX25 zeigen(AN) F=Fremd-PID zeigen(AN) J=RR zeigen(AN) C=//Comp(aus)"));
    EXPECT_EQ(p.statusRow(3),
              padded("P=rePlay erzeugen() B=Bin\x84rdaten(aus) Q=Piepen(AN) V=Statusmeld.(AN)"));

    struct ModeCase {
        uint8_t data, header;
        const char* dataText;
        const char* headerText;
    };
    for (ModeCase mc : {ModeCase{1, 2, "EINSCHL.", "AUSSCHL."}, ModeCase{3, 255, "?", "?"}}) {
        s.SuchData = mc.data;
        s.SuchHeader = mc.header;
        p.st.ui.statusPage = 2;
        drawStatus(p.st.uiContext);
        EXPECT_EQ(p.statusRow(2), padded(std::string("Strg+D=Daten suchen(") + mc.dataText +
                                         ") D=Daten-Suchausdruck:\"\"  "));
        EXPECT_EQ(p.statusRow(3),
                  padded(std::string("Strg+H=Headersuche(") + mc.headerText + ")  H=Headerausdruck:\"\"  "));
    }
}

TEST(StatusPages, ControlCharactersInASearchExpressionAreShownAsGlyphs) {
    UiProgram p;
    p.st.settings.SuchDataString = "a\nb\rc";
    p.st.ui.statusPage = 2;
    drawStatus(p.st.uiContext);
    EXPECT_EQ(p.statusRow(2), padded("Strg+D=Daten suchen(aus) D=Daten-Suchausdruck:\"a\nb\rc\"  "));
    EXPECT_EQ(p.statusRow(4), padded(KeyHelpLine));
}

TEST(StatusPage3, ProtocolCountersAndSmackMark) {
    UiProgram p;
    p.st.display.ProtocolCounters[0xF0] = 12;
    p.st.display.ProtocolCounters[0xCC] = 3;
    p.st.display.ProtocolCounters[0x08] = 1;
    p.st.display.SmackMark = "[SMACK]";
    p.st.ui.statusPage = 3;
    drawStatus(p.st.uiContext);
    const std::string stats = "  " + protocolName(0x08).str() + ":1" + "  " + protocolName(0xCC).str() +
                              ":3" + "  " + protocolName(0xF0).str() + ":12";
    EXPECT_EQ(p.statusRow(1), padded(stats));
    EXPECT_EQ(p.statusRow(2), padded(""));
    EXPECT_EQ(p.statusRow(3), padded("[SMACK]"));
    EXPECT_EQ(p.statusRow(4), padded(""));
    EXPECT_EQ(p.statusRuns(1), (Runs{{Back, 79}}));
}

TEST(ProtocolStatistics, EntriesInAscendingOrderShareOneLineWrappingAtTheEdge) {
    UiProgram p;
    for (int code : {0xF0, 0x01, 0xCF, 0x08, 0x7F, 0xCC, 0x00, 0xBB, 0xFF, 0x10, 0x20})
        p.st.display.ProtocolCounters[static_cast<std::size_t>(code)] = 100000 + code;
    p.st.display.ProtocolCounters[0x30] = -4;
    p.st.display.ProtocolCounters[0x02] = 0;
    writeProtocolStatistics(p.st.display, p.screen);
    std::string expected;
    for (int code : {0x00, 0x01, 0x08, 0x10, 0x20, 0x30, 0x7F, 0xBB, 0xCC, 0xCF, 0xF0, 0xFF})
        expected += "  " + protocolName(code).str() + ":" + std::to_string(code == 0x30 ? -4 : 100000 + code);
    ASSERT_NE(expected.size() % 80, 0u);
    const int used = static_cast<int>(expected.size() / 80) + 1;
    ASSERT_GE(used, 2);
    std::string shown;
    for (int r = 1; r <= used; ++r) shown += p.screen.windowRowText(Window::Traffic, r);
    EXPECT_EQ(shown, padded(expected, static_cast<std::size_t>(used) * 80));
    EXPECT_EQ(p.screen.row(), used + 1);
    EXPECT_EQ(p.screen.column(), 1);
}

TEST(ProtocolStatistics, NoCounterSetStillEndsTheLine) {
    UiProgram p;
    p.screen.write("abc");
    writeProtocolStatistics(p.st.display, p.screen);
    p.screen.write("def");
    EXPECT_EQ(p.trafficRow(1), "abc");
    EXPECT_EQ(p.trafficRow(2), "def");
}

TEST(StatusWindow, RedrawingLeavesTheTrafficCursorAndStatusCursorSeparate) {
    UiProgram p;
    p.screen.write("fm DB0ABC");
    drawStatus(p.st.uiContext);
    p.screen.write(" to CQ");
    EXPECT_EQ(p.trafficRow(1), "fm DB0ABC to CQ");
    EXPECT_EQ(p.screen.attribute(), p.st.settings.Farbe_Vesk_Default);

    // Already in the traffic window: nothing changes, not even the attribute.
    p.screen.setAttribute(0x1B);
    selectTrafficWindow(p.screen, p.st.settings);
    EXPECT_EQ(p.screen.attribute(), 0x1B);

    // The status window keeps its own cursor.
    selectStatusWindow(p.screen, p.st.settings);
    EXPECT_EQ(p.screen.attribute(), p.st.settings.Farbe_Status_Default);
    EXPECT_EQ(p.screen.column(), static_cast<int>(KeyHelpLine.size()) + 1);
    EXPECT_EQ(p.screen.row(), 4);
    p.screen.setAttribute(0x11);
    selectStatusWindow(p.screen, p.st.settings);
    EXPECT_EQ(p.screen.attribute(), p.st.settings.Farbe_Status_Default);
    selectTrafficWindow(p.screen, p.st.settings);
    EXPECT_EQ(p.screen.attribute(), p.st.settings.Farbe_Vesk_Default);
    p.screen.write("!");
    EXPECT_EQ(p.trafficRow(1), "fm DB0ABC to CQ!");
}

// --plain keeps no cells: the status window is not drawn there, yet what a
// drawing leaves behind is the same - the traffic window's line goes on in
// the same attributes, and page 4 selects the same slot.
TEST(StatusWindow, WithoutTheGridADrawingLeavesTheTrafficWindowAsWithIt) {
    for (uint8_t page : {1, 2, 3, 4}) {
        std::vector<std::vector<uint8_t>> attrs;
        std::vector<std::string> lines;
        std::vector<int> selected;
        for (bool gridless : {false, true}) {
            UiProgram p;
            LineCollector collected;
            p.screen.setSink(&collected);
            p.screen.setGridless(gridless);
            p.st.ui.statusPage = page;
            p.screen.setAttribute(0x1B);
            p.screen.write("fm DB0ABC");
            drawStatus(p.st.uiContext);
            EXPECT_EQ(p.screen.currentWindow(), Window::Traffic);
            EXPECT_EQ(p.screen.attribute(), p.st.settings.Farbe_Vesk_Default);
            p.screen.write(" to CQ");
            p.screen.endLine();
            p.screen.setSink(nullptr);
            lines.push_back(collected.lines.at(0));
            attrs.push_back(collected.attrs.at(0));
            selected.push_back(p.st.ui.selectedConnection);
        }
        EXPECT_EQ(lines[1], lines[0]) << "page " << int(page);
        EXPECT_EQ(attrs[1], attrs[0]) << "page " << int(page);
        EXPECT_EQ(selected[1], selected[0]) << "page " << int(page);
    }
}

TEST(StatusWindow, ALongSearchExpressionWrapsInsideTheStatusWindowOnly) {
    UiProgram p;
    p.screen.write("traffic");
    p.st.settings.SuchDataString = std::string(120, 'q');
    p.st.ui.statusPage = 2;
    drawStatus(p.st.uiContext);
    // The window scrolled its first line away; the key-help line is last.
    EXPECT_EQ(p.statusRow(4), padded(KeyHelpLine));
    EXPECT_EQ(p.statusRow(3), padded("Strg+H=Headersuche(aus)  H=Headerausdruck:\"\"  "));
    EXPECT_EQ(p.trafficRow(1), "traffic");
    EXPECT_EQ(p.trafficRow(21), "");
}

}  // namespace
