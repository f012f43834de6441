#include "ui/keys.h"

#include <time.h>

#include "display/replay.h"
#include "app/program_state.h"
#include "platform/platform.h"
#include "spy/spy.h"
#include "ui/status.h"
#include "util/helpers.h"

namespace {

constexpr uint8_t BlinkBit = 0x80;

// Steps a search mode: 0, 1, 2, 0, ...; a larger stored value counts on up
// and passes from 255 to 0.
void stepSearchMode(uint8_t& mode) { mode = mode == SearchMode::Exclude ? SearchMode::Off : static_cast<uint8_t>(mode + 1); }

void toggle(bool& b) { b = !b; }

void startEditing(ProgramState& st, Str255& target) {
    st.ui.editActive = true;
    st.ui.editTarget = &target;
    st.ui.statusPage = 2;
}

// A key while a search expression is typed: taken as it comes, no case change.
void editKey(ProgramState& st, uint8_t key) {
    UiState& ui = st.ui;
    if (key == 0) {
        // Function and cursor keys are ignored while typing: both codes are dropped.
        st.io.keyboard.readKey();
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
void extendedKey(ProgramState& st, uint8_t scan) {
    UiState& ui = st.ui;
    switch (scan) {
        case Key::F1: ui.statusPage = 1; break;
        case Key::F2: ui.statusPage = 2; break;
        case Key::F3: ui.statusPage = 3; break;
        case Key::F4: ui.statusPage = 4; break;
        case Key::F5:
            ui.selectedConnection = st.lastSpySlot;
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
        default: break;
    }
}

void showStatistics(ProgramState& st) {
    TextScreen& con = st.console();
    selectTrafficWindow(st);
    con.setAttribute(st.settings.Farbe_Systemmeldung);
    con.endLine();
    if (st.settings.Spy) {
        con.write("------------- Spione ---------------------------------------------------");
        con.endLine();
        writeConnectionList(st, con);
        pause(st, "");
        // The pause gave the traffic window its default attribute back.
        con.setAttribute(st.settings.Farbe_Systemmeldung);
    }
    con.write("------------ Protokoll-Statistik ---------------------------------------");
    con.endLine();
    writeProtocolStatistics(st, con);
    con.write("------------------------------------------------------------------------");
    con.endLine();
    pause(st, "");
}

// A signal cuts the sleep short; the caller then sees the stop request.
void sleepMs(int ms) {
    struct timespec ts {};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    ::nanosleep(&ts, nullptr);
}

}  // namespace

bool isEndKey(const ProgramState& st, uint8_t key) {
    return !st.ui.editActive && (key == 'X' || key == 'x' || key == Key::Esc || key == Key::CtrlC);
}

bool handleKey(ProgramState& st, uint8_t key) {
    if (isEndKey(st, key)) {
        TextScreen& con = st.console();
        con.endLine();
        con.write(" Ende.....");
        con.endLine();
        drawStatus(st);
        return true;
    }
    if (st.ui.editActive) {
        editKey(st, key);
        drawStatus(st);
        return false;
    }

    Settings& s = st.settings;
    UiState& ui = st.ui;
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    switch (key) {
        case 0: extendedKey(st, st.io.keyboard.readKey()); break;
        case Key::Space: pause(st, "  Pause "); break;
        case 'A': toggle(s.ShowAX); ui.statusPage = 1; break;
        case 'B': toggle(s.Binaer); ui.statusPage = 1; break;
        case 'C': toggle(s.COMP); ui.statusPage = 1; break;
        case 'F': toggle(s.ShowFremdPID); ui.statusPage = 1; break;
        case 'J': toggle(s.OnlyDataFrames); ui.statusPage = 1; break;
        case 'P':
            ui.statusPage = 1;
            setReplayMode(st, nextReplayMode(st.replay.mode), Str255());
            break;
        case 'Q': toggle(s.Beep); ui.statusPage = 1; break;
        case Key::CtrlD: stepSearchMode(s.SuchData); ui.statusPage = 2; break;
        case 'D': startEditing(st, s.SuchDataString); break;
        case Key::CtrlH: stepSearchMode(s.SuchHeader); ui.statusPage = 2; break;
        case 'H': startEditing(st, s.SuchHeaderString); break;
        case 'M': toggle(s.MailSpy); break;
        case 'R': toggle(s.BCRx); break;
        case 'S':
            toggle(s.Spy);
            if (!s.Spy) closeAllConnections(st);
            break;
        case 'T': toggle(s.AxBody); break;
        case 'V': toggle(s.SystemMeldungen); break;
        case 'N': showStatistics(st); break;
        case Key::Tab: ui.statusPage = ui.statusPage >= 4 ? 1 : static_cast<uint8_t>(ui.statusPage + 1); break;
        default: break;
    }
    drawStatus(st);
    return false;
}

void pause(ProgramState& st, std::string_view message) {
    TextScreen& con = st.console();
    const Settings& s = st.settings;
    setScrollLockLed(st.ui.keyboardFlags, 1);
    selectStatusWindow(st);
    con.clearWindow();
    con.setAttribute(s.Farbe_Pausiere);
    con.write(message);
    con.endLine();
    con.setAttribute(static_cast<uint8_t>(s.Farbe_Pausiere | BlinkBit));
    con.write("    (Fortsetzen mit <Leertaste>)");
    selectTrafficWindow(st);

    // Without a keyboard nobody could end the pause: an unattended run goes on.
    Keyboard& keyboard = st.io.keyboard;
    if (keyboard.present()) {
        while (!st.stopRequested()) {
            if (!keyboard.keyPressed()) {
                if (st.io.background)
                    st.io.background->wait(300);
                else
                    sleepMs(300);
                setScrollLockLed(st.ui.keyboardFlags, 2);
                continue;
            }
            uint8_t key = keyboard.readKey();
            if (key == Key::Space) break;
            if (key == 0) keyboard.readKey();
        }
    }

    drawStatus(st);
    setScrollLockLed(st.ui.keyboardFlags, 0);
}

uint8_t nextReplayMode(uint8_t mode) { return mode == 0 ? 1 : mode == 1 ? 2 : 0; }
