#include "ui/status.h"

#include <string_view>

#include "decoders/protocol.h"
#include "spy/spy.h"
#include "util/helpers.h"

// The screen model keeps one cursor per window, so switching the window is
// all it takes to save the cursor of the one left and bring back the other's.
// Whatever is drawn in the status window from here on (a page, a pause)
// hides the terminal cursor until drawStatus shows it at a typing position.
void selectStatusWindow(Console& con, const Settings& settings) {
    con.setAttribute(settings.Farbe_Status_Default);
    con.hideCursor();
    if (con.currentWindow() == Window::Status) return;
    con.selectWindow(Window::Status);
}

void selectTrafficWindow(Console& con, const Settings& settings) {
    if (con.currentWindow() == Window::Traffic) return;
    con.setAttribute(settings.Farbe_Vesk_Default);
    con.selectWindow(Window::Traffic);
}

// The traffic window is every row but the four of the status window.
int trafficWindowHeight(const Console& con) { return con.windowHeight(Window::Traffic); }

namespace {

std::string_view searchModeText(uint8_t mode) {
    switch (mode) {
        case SearchMode::Off:
            return "aus";
        case SearchMode::Include:
            return "EINSCHL.";
        case SearchMode::Exclude:
            return "AUSSCHL.";
        default:
            return "?";
    }
}

std::string_view replayText(ReplayMode mode) {
    switch (mode) {
        case ReplayMode::Off:
            return "Aus";
        case ReplayMode::TextFrames:
            return "Alles";
        case ReplayMode::OtherFrames:
            return "FremdPID";
        default:
            return "";
    }
}

void writeOnOff(Console& con, bool on) { con.write(onOffText(on)); }

void wrapSlot(int16_t& slot) {
    if (slot < 1) slot = ConnectionSlots;
    if (slot > ConnectionSlots) slot = 1;
}

// The typing position of the expression being edited. Drawing on after it
// may scroll the status window (an expression too long for its row wraps
// onto the next), which moves the position up with its row: the rows down to
// it, as they were when it was marked, are found again to tell by how much.
class TypingPosition {
public:
    void mark(const Console& con) {
        marked_ = true;
        row_ = con.row();
        col_ = con.column();
        const int top = con.windowTop(Window::Status);
        for (int r = 1; r <= row_; ++r)
            for (int c = 1; c <= Width; ++c) before_[r - 1][c - 1] = con.cell(top + r - 1, c).ch;
    }

    // Shows the terminal cursor there; it stays hidden when the position
    // was scrolled out of the window.
    void show(Console& con) const {
        if (!marked_) return;
        for (int up = 0; up < row_; ++up) {
            if (!scrolledBy(con, up)) continue;
            con.showCursorAt(Window::Status, row_ - up, col_);
            return;
        }
    }

private:
    static constexpr int Width = TextScreen::Columns - 1;

    // After scrolling `up` rows, window row r - up holds what row r held;
    // of the marked row only the part before the position was written then,
    // and the closing quote right after it.
    bool scrolledBy(const Console& con, int up) const {
        const int top = con.windowTop(Window::Status);
        if (con.cell(top + row_ - up - 1, col_).ch != '"') return false;
        for (int r = 1 + up; r <= row_; ++r) {
            const int width = r < row_ ? Width : col_ - 1;
            for (int c = 1; c <= width; ++c)
                if (con.cell(top + r - up - 1, c).ch != before_[r - 1][c - 1]) return false;
        }
        return true;
    }

    bool marked_ = false;
    int row_ = 1, col_ = 1;
    uint8_t before_[TextScreen::StatusRows][Width]{};
};

// A search expression is typed by the user or read from the settings file:
// every byte is shown as its glyph, so none of them can move the cursor.
// While it is edited, its typing position is marked.
void writeExpression(Console& con, std::string_view label, const Str255& expression, TypingPosition* typing) {
    con.write(label);
    con.write("\"");
    con.writeReceived(expression);
    if (typing) typing->mark(con);
    con.write("\"  ");
}

void drawSwitchesLine(const UiContext& ctx, Console& con) {
    const Settings& s = ctx.settings;
    con.write("T=Textk\x94rper(");
    writeOnOff(con, s.AxBody);
    con.write(") R=Broadcast RX(");
    writeOnOff(con, s.BCRx);
    con.write(",");
    con.writeNumber(ctx.mail.broadcastFrameCount);
    con.write("/");
    con.writeNumber(ctx.mail.broadcastMailCount);
    con.write(") M=MailSpy(");
    writeOnOff(con, s.MailSpy);
    con.write(",");
    con.writeNumber(ctx.spy.bulletinsStarted);
    con.write("/");
    con.writeNumber(ctx.spy.bulletinsMailed);
    con.write(") S=Spy(");
    writeOnOff(con, s.Spy);
    con.write(",");
    con.writeNumber(ctx.spy.openSpyCount);
    con.write(")");
    con.endLine();
}

void drawPage1(const UiContext& ctx, Console& con) {
    const Settings& s = ctx.settings;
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
    con.write(replayText(ctx.replay.mode));
    con.write(") B=Bin\x84rdaten(");
    writeOnOff(con, s.Binaer);
    con.write(") Q=Piepen(");
    writeOnOff(con, s.Beep);
    con.write(") V=Statusmeld.(");
    writeOnOff(con, s.SystemMeldungen);
    con.write(")");
}

void drawPage2(const UiContext& ctx, Console& con, TypingPosition& typing) {
    const Settings& s = ctx.settings;
    const uint8_t field = ctx.ui.editActive ? s.Farbe_Eingabe_Feld : s.Farbe_Status_Seite2;
    auto edited = [&](const Str255& expression) {
        return ctx.ui.editActive && ctx.ui.editTarget == &expression ? &typing : nullptr;
    };
    con.setAttribute(s.Farbe_Status_Seite2);
    con.write("Strg+D=Daten suchen(");
    con.write(searchModeText(s.SuchData));
    con.write(") D=");
    con.setAttribute(field);
    writeExpression(con, "Daten-Suchausdruck:", s.SuchDataString, edited(s.SuchDataString));
    con.setAttribute(s.Farbe_Status_Seite2);
    con.write("\r\nStrg+H=Headersuche(");
    con.write(searchModeText(s.SuchHeader));
    con.write(")  H=");
    con.setAttribute(field);
    writeExpression(con, "Headerausdruck:", s.SuchHeaderString, edited(s.SuchHeaderString));
}

// The connection page 4 shows: the selected slot, or the next one in the
// direction of the last move that holds a connection.
void selectShownConnection(const UiContext& ctx) {
    UiState& ui = ctx.ui;
    wrapSlot(ui.selectedConnection);
    for (int i = 0; i < ConnectionSlots + 1 && connectionSlotFree(ctx.spy, ui.selectedConnection); ++i) {
        ui.selectedConnection = static_cast<int16_t>(ui.selectedConnection + ui.selectionStep);
        wrapSlot(ui.selectedConnection);
    }
}

void drawPage4(const UiContext& ctx, Console& con) {
    UiState& ui = ctx.ui;
    con.write("Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls");
    con.endLine();
    selectShownConnection(ctx);
    if (connectionId(ctx.spy, ui.selectedConnection) > 0)
        writeConnectionStatistics(ctx.spy, con, ui.selectedConnection);
    con.write(" <-  ->  F5");
}

}  // namespace

void drawStatus(const UiContext& ctx) {
    Console& con = ctx.con;
    const Settings& s = ctx.settings;
    selectStatusWindow(con, s);
    con.setAttribute(s.Farbe_Status_Hintergrund);
    con.clearWindow();
    if (con.gridless()) {
        // A screen without cells (--plain) shows no status window, and all
        // that is drawn there starts by clearing it: what a drawing leaves
        // is only the slot page 4 selects and, below, the traffic window
        // with its attribute. The spy redraws on every pair it opens or
        // closes, so this saves the rows nobody sees.
        if (ctx.ui.statusPage == 4) selectShownConnection(ctx);
        selectTrafficWindow(con, s);
        return;
    }
    TypingPosition typing;
    switch (ctx.ui.statusPage) {
        case 3:
            writeProtocolStatistics(ctx.display, con);
            con.endLine();
            con.write(ctx.display.SmackMark);
            con.endLine();
            break;
        case 4:
            drawPage4(ctx, con);
            break;
        default:
            drawSwitchesLine(ctx, con);
            if (ctx.ui.statusPage == 2)
                drawPage2(ctx, con, typing);
            else
                drawPage1(ctx, con);
            // The key-help line ends without a line break so the window does not scroll.
            con.setAttribute(s.Farbe_Status_Hintergrund);
            con.write("\r\nTAB=Statusanz.wechs. <Leer>,N=Pause  ESC=Ende ");
            con.write(ctx.programTitle);
            con.write(
                " & R\x81"
                "ckkehr zu DOS");
            break;
    }
    typing.show(con);
    selectTrafficWindow(con, s);
}

void writeProtocolStatistics(const DisplayState& display, Console& con) {
    for (int code = 0; code < 256; ++code) {
        int32_t count = display.ProtocolCounters[static_cast<std::size_t>(code)];
        if (count == 0) continue;
        con.write("  ");
        con.write(protocolName(code));
        con.write(":");
        con.writeNumber(count);
    }
    con.endLine();
}
