#include "ui/keys.h"

#include <time.h>

#include "display/replay.h"
#include "platform/platform.h"
#include "platform/renderer.h"
#include "platform/signals.h"
#include "spy/spy.h"
#include "ui/status.h"
#include "util/helpers.h"

namespace {

constexpr uint8_t BlinkBit = 0x80;

// Steps a search mode: 0, 1, 2, 0, ...; a larger stored value counts on up
// and passes from 255 to 0.
void stepSearchMode(uint8_t& mode) {
    mode = mode == SearchMode::Exclude ? SearchMode::Off : static_cast<uint8_t>(mode + 1);
}

void toggle(bool& b) { b = !b; }

void startEditing(UiState& ui, Str255& target) {
    ui.editActive = true;
    ui.editTarget = &target;
    ui.statusPage = 2;
}

// A key while a search expression is typed: taken as it comes, no case change.
void editKey(const UiContext& ctx, uint8_t key) {
    UiState& ui = ctx.ui;
    if (key == 0) {
        // Function and cursor keys are ignored while typing: both codes are dropped.
        ctx.keyboard.readKey();
        return;
    }
    if (key == Key::Enter || key == Key::Esc) {
        ui.editActive = false;
        ui.editTarget = nullptr;
        return;
    }
    if (!ui.editTarget) return;
    Str255& text = *ui.editTarget;
    if (key == Key::Backspace) {
        if (!text.empty()) text.truncate(text.size() - 1);
        return;
    }
    text.push(static_cast<char>(key));
}

// Left/Up and Right/Down move through the connection slots; drawStatus wraps
// the selection and skips free slots in the direction of the last step.
void extendedKey(const UiContext& ctx, uint8_t scan) {
    UiState& ui = ctx.ui;
    switch (scan) {
        case Key::F1:
            ui.statusPage = 1;
            break;
        case Key::F2:
            ui.statusPage = 2;
            break;
        case Key::F3:
            ui.statusPage = 3;
            break;
        case Key::F4:
            ui.statusPage = 4;
            break;
        case Key::F5:
            ui.selectedConnection = ctx.spy.lastSpySlot;
            ui.statusPage = 4;
            break;
        case Key::Left:
        case Key::Up:
            ui.selectionStep = -1;
            ui.selectedConnection = static_cast<int16_t>(ui.selectedConnection - 1);
            ui.statusPage = 4;
            break;
        case Key::Right:
        case Key::Down:
            ui.selectionStep = 1;
            ui.selectedConnection = static_cast<int16_t>(ui.selectedConnection + 1);
            ui.statusPage = 4;
            break;
        case Key::Home:
            ui.selectionStep = 1;
            ui.selectedConnection = 1;
            ui.statusPage = 4;
            break;
        case Key::End:
            ui.selectionStep = -1;
            ui.selectedConnection = ConnectionSlots;
            ui.statusPage = 4;
            break;
        default:
            break;
    }
}

void showStatistics(const UiContext& ctx) {
    Console& con = ctx.con;
    selectTrafficWindow(con, ctx.settings);
    con.setAttribute(ctx.settings.Farbe_Systemmeldung);
    con.endLine();
    if (ctx.settings.Spy) {
        con.write("------------- Spione ---------------------------------------------------");
        con.endLine();
        writeConnectionList(ctx.spy, ctx.spyEnv);
        pause(ctx, "");
        if (ctx.ui.ending) return;
        // The pause gave the traffic window its default attribute back.
        con.setAttribute(ctx.settings.Farbe_Systemmeldung);
    }
    con.write("------------ Protokoll-Statistik ---------------------------------------");
    con.endLine();
    writeProtocolStatistics(ctx.display, con);
    con.write("------------------------------------------------------------------------");
    con.endLine();
    pause(ctx, "");
}

// The keys of the switches that store (the replay file, the spy, bulletins
// in sessions, broadcast files).
bool storingKey(uint8_t key) { return key == 'P' || key == 'S' || key == 'M' || key == 'R'; }

// One line in the traffic window, in the colour of system messages.
void systemLine(Console& con, const Settings& s, std::string_view text) {
    const uint8_t attribute = con.attribute();
    if (con.column() != 1) con.endLine();
    con.setAttribute(s.Farbe_Systemmeldung);
    con.write(text);
    con.endLine();
    con.setAttribute(attribute);
}

// The end: " Ende....." in the current window and attribute, and from here
// on the lines are kept for the terminal given back.
bool endProgram(const UiContext& ctx) {
    if (ctx.renderer) ctx.renderer->keepClosingLines();
    Console& con = ctx.con;
    con.endLine();
    con.write(" Ende.....");
    con.endLine();
    drawStatus(ctx);
    return true;
}

// A signal cuts the sleep short; the caller then sees the stop request.
void sleepMs(int ms) {
    struct timespec ts {};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    ::nanosleep(&ts, nullptr);
}

}  // namespace

bool isEndKey(const UiState& ui, uint8_t key) {
    return !ui.editActive && (key == 'X' || key == 'x' || key == Key::Esc || key == Key::CtrlC);
}

bool handleKey(const UiContext& ctx, uint8_t key) {
    if (isEndKey(ctx.ui, key)) return endProgram(ctx);
    if (ctx.ui.editActive) {
        editKey(ctx, key);
        drawStatus(ctx);
        return false;
    }

    Settings& s = ctx.settings;
    UiState& ui = ctx.ui;
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    if (ui.storesNothing && storingKey(key)) {
        systemLine(ctx.con, s, "Dieser Lauf speichert nichts (--no-store)");
        drawStatus(ctx);
        return false;
    }
    switch (key) {
        case 0:
            extendedKey(ctx, ctx.keyboard.readKey());
            break;
        case Key::Space:
            pause(ctx, "  Pause ");
            break;
        case 'A':
            toggle(s.ShowAX);
            ui.statusPage = 1;
            break;
        case 'B':
            toggle(s.Binaer);
            ui.statusPage = 1;
            break;
        case 'C':
            toggle(s.COMP);
            ui.statusPage = 1;
            break;
        case 'F':
            toggle(s.ShowFremdPID);
            ui.statusPage = 1;
            break;
        case 'J':
            toggle(s.OnlyDataFrames);
            ui.statusPage = 1;
            break;
        case 'P':
            ui.statusPage = 1;
            setReplayMode(ctx.replay, ctx.dir, ctx.con, nextReplayMode(ctx.replay.mode), Str255());
            break;
        case 'Q':
            toggle(s.Beep);
            ui.statusPage = 1;
            break;
        case Key::CtrlD:
            stepSearchMode(s.SuchData);
            ui.statusPage = 2;
            break;
        case 'D':
            startEditing(ctx.ui, s.SuchDataString);
            break;
        case Key::CtrlH:
            stepSearchMode(s.SuchHeader);
            ui.statusPage = 2;
            break;
        case 'H':
            startEditing(ctx.ui, s.SuchHeaderString);
            break;
        case 'M':
            toggle(s.MailSpy);
            break;
        case 'R':
            toggle(s.BCRx);
            break;
        case 'S':
            toggle(s.Spy);
            if (!s.Spy) closeAllConnections(ctx.spy, ctx.spyEnv, ctx.clock.now());
            break;
        case 'T':
            toggle(s.AxBody);
            break;
        case 'V':
            toggle(s.SystemMeldungen);
            break;
        case 'N':
            showStatistics(ctx);
            break;
        case Key::Tab:
            ui.statusPage = ui.statusPage >= 4 ? 1 : static_cast<uint8_t>(ui.statusPage + 1);
            break;
        default:
            break;
    }
    // Ctrl+C in a pause of the space bar or the N key ends the program.
    if (ui.ending) return endProgram(ctx);
    drawStatus(ctx);
    return false;
}

void pause(const UiContext& ctx, std::string_view message) {
    Console& con = ctx.con;
    const Settings& s = ctx.settings;
    setScrollLockLed(ctx.ui.keyboardFlags, 1);
    selectStatusWindow(con, ctx.settings);
    con.clearWindow();
    con.setAttribute(s.Farbe_Pausiere);
    con.write(message);
    con.endLine();
    con.setAttribute(static_cast<uint8_t>(s.Farbe_Pausiere | BlinkBit));
    con.write("    (Fortsetzen mit <Leertaste>)");
    selectTrafficWindow(con, ctx.settings);

    // Without a keyboard nobody could end the pause: an unattended run goes
    // on. Once Ctrl+C has ended one, the program is ending: no pause waits.
    Keyboard& keyboard = ctx.keyboard;
    if (keyboard.present()) {
        while (!stopSignalled() && !ctx.ui.ending) {
            if (!keyboard.keyPressed()) {
                if (ctx.background)
                    ctx.background->wait(300);
                else
                    sleepMs(300);
                setScrollLockLed(ctx.ui.keyboardFlags, 2);
                continue;
            }
            uint8_t key = keyboard.readKey();
            if (key == Key::Space) break;
            if (key == Key::CtrlC) ctx.ui.ending = true;
            if (key == 0) keyboard.readKey();
        }
    }

    drawStatus(ctx);
    setScrollLockLed(ctx.ui.keyboardFlags, 0);
}

ReplayMode nextReplayMode(ReplayMode mode) {
    switch (mode) {
        case ReplayMode::Off:
            return ReplayMode::TextFrames;
        case ReplayMode::TextFrames:
            return ReplayMode::OtherFrames;
        default:
            return ReplayMode::Off;
    }
}
