#include "ui/status.h"

#include <string_view>

#include "decoders/protocol.h"
#include "app/program_state.h"
#include "spy/spy.h"
#include "util/helpers.h"

// The screen model keeps one cursor per window, so switching the window is
// all it takes to save the cursor of the one left and bring back the other's.
void selectStatusWindow(ProgramState& st) {
    TextScreen& con = st.console();
    con.setAttribute(st.settings.Farbe_Status_Default);
    if (con.currentWindow() == Window::Status) return;
    con.selectWindow(Window::Status);
}

void selectTrafficWindow(ProgramState& st) {
    TextScreen& con = st.console();
    if (con.currentWindow() == Window::Traffic) return;
    con.setAttribute(st.settings.Farbe_Vesk_Default);
    con.selectWindow(Window::Traffic);
}

// The traffic window is every row but the four of the status window.
int trafficWindowHeight(const ProgramState& st) { return st.io.console.windowHeight(Window::Traffic); }

namespace {

std::string_view searchModeText(uint8_t mode) {
    switch (mode) {
        case SearchMode::Off: return "aus";
        case SearchMode::Include: return "EINSCHL.";
        case SearchMode::Exclude: return "AUSSCHL.";
        default: return "?";
    }
}

std::string_view replayText(uint8_t mode) {
    switch (mode) {
        case 0: return "Aus";
        case 1: return "Alles";
        case 2: return "FremdPID";
        default: return "";
    }
}

void writeOnOff(Console& con, bool on) { con.write(onOffText(on)); }

void wrapSlot(int16_t& slot) {
    if (slot < 1) slot = ConnectionSlots;
    if (slot > ConnectionSlots) slot = 1;
}

// A search expression is typed by the user or read from the settings file:
// every byte is shown as its glyph, so none of them can move the cursor.
void writeExpression(Console& con, std::string_view label, const Str255& expression) {
    con.write(label);
    con.write("\"");
    con.writeReceived(expression);
    con.write("\"  ");
}

void drawSwitchesLine(ProgramState& st, Console& con) {
    const Settings& s = st.settings;
    con.write("T=Textk\x94rper(");
    writeOnOff(con, s.AxBody);
    con.write(") R=Broadcast RX(");
    writeOnOff(con, s.BCRx);
    con.write(",");
    con.writeNumber(st.broadcastFrameCount);
    con.write("/");
    con.writeNumber(st.broadcastMailCount);
    con.write(") M=MailSpy(");
    writeOnOff(con, s.MailSpy);
    con.write(",");
    con.writeNumber(st.bulletinsStarted);
    con.write("/");
    con.writeNumber(st.bulletinsMailed);
    con.write(") S=Spy(");
    writeOnOff(con, s.Spy);
    con.write(",");
    con.writeNumber(st.openSpyCount);
    con.write(")");
    con.endLine();
}

void drawPage1(ProgramState& st, Console& con) {
    const Settings& s = st.settings;
    con.setAttribute(s.Farbe_Status_Seite1);
    con.write("A=AX25 zeigen(");
    writeOnOff(con, s.ShowAX);
    con.write(") F=Fremd-PID zeigen(");
    writeOnOff(con, s.ShowFremdPID);
    con.write(") J=RR zeigen(");
    writeOnOff(con, !s.OnlyDataFrames);
    con.write(") C=//Comp(");
    writeOnOff(con, s.COMP);
    con.write(")\r\nP=rePlay erzeugen(");
    con.write(replayText(st.replay.mode));
    con.write(") B=Bin\x84rdaten(");
    writeOnOff(con, s.Binaer);
    con.write(") Q=Piepen(");
    writeOnOff(con, s.Beep);
    con.write(") V=Statusmeld.(");
    writeOnOff(con, s.SystemMeldungen);
    con.write(")");
}

void drawPage2(ProgramState& st, Console& con) {
    const Settings& s = st.settings;
    const uint8_t field = st.ui.editActive ? s.Farbe_Eingabe_Feld : s.Farbe_Status_Seite2;
    con.setAttribute(s.Farbe_Status_Seite2);
    con.write("Strg+D=Daten suchen(");
    con.write(searchModeText(s.SuchData));
    con.write(") D=");
    con.setAttribute(field);
    writeExpression(con, "Daten-Suchausdruck:", s.SuchDataString);
    con.setAttribute(s.Farbe_Status_Seite2);
    con.write("\r\nStrg+H=Headersuche(");
    con.write(searchModeText(s.SuchHeader));
    con.write(")  H=");
    con.setAttribute(field);
    writeExpression(con, "Headerausdruck:", s.SuchHeaderString);
}

void drawPage4(ProgramState& st, Console& con) {
    UiState& ui = st.ui;
    con.write("Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls");
    con.endLine();
    wrapSlot(ui.selectedConnection);
    for (int i = 0; i < ConnectionSlots + 1 && connectionSlotFree(st, ui.selectedConnection); ++i) {
        ui.selectedConnection = static_cast<int16_t>(ui.selectedConnection + ui.selectionStep);
        wrapSlot(ui.selectedConnection);
    }
    if (connectionId(st, ui.selectedConnection) > 0) writeConnectionStatistics(st, con, ui.selectedConnection);
    con.write(" <-  ->  F5");
}

}  // namespace

void drawStatus(ProgramState& st) {
    TextScreen& con = st.console();
    const Settings& s = st.settings;
    selectStatusWindow(st);
    con.setAttribute(s.Farbe_Status_Hintergrund);
    con.clearWindow();
    switch (st.ui.statusPage) {
        case 3:
            writeProtocolStatistics(st, con);
            con.endLine();
            con.write(st.SmackMark);
            con.endLine();
            break;
        case 4:
            drawPage4(st, con);
            break;
        default:
            drawSwitchesLine(st, con);
            if (st.ui.statusPage == 2)
                drawPage2(st, con);
            else
                drawPage1(st, con);
            // The key-help line ends without a line break so the window does not scroll.
            con.setAttribute(s.Farbe_Status_Hintergrund);
            con.write("\r\nTAB=Statusanz.wechs. <Leer>,N=Pause  ESC=Ende ");
            con.write(st.ProgramTitle);
            con.write(" & R\x81" "ckkehr zu DOS");
            break;
    }
    selectTrafficWindow(st);
}

void writeProtocolStatistics(ProgramState& st, Console& con) {
    for (int code = 0; code < 256; ++code) {
        int32_t count = st.ProtocolCounters[static_cast<std::size_t>(code)];
        if (count == 0) continue;
        con.write("  ");
        con.write(protocolName(code));
        con.write(":");
        con.writeNumber(count);
    }
    con.endLine();
}
