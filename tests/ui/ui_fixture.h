// A program state with its status window drawn, keys pressed through the
// scripted keyboard, and a stand-in for the link reader that plays the user
// during a pause.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/program_state.h"
#include "support/fake_platform.h"
#include "ui/keys.h"
#include "ui/status.h"

namespace uitest {

// Attribute runs of a row: (attribute, number of cells).
using Runs = std::vector<std::pair<uint8_t, int>>;

inline std::string padded(std::string s, std::size_t width = 79) {
    s.resize(width, ' ');
    return s;
}

// While the program pauses it waits here; every wait is recorded, and after
// `waitsPerPause` waits the space bar is pressed.
class PauseUser : public Background {
public:
    PauseUser(ScriptedKeyboard& keyboard, ProgramState& st) : keyboard_(keyboard), st_(st) {}
    int waitsPerPause = 1;
    int waits = 0;
    int pauses = 0;
    std::vector<int> waitMs;
    std::vector<bool> scrollLockDuringWait;
    std::vector<std::string> statusRow1, statusRow2;
    std::vector<Runs> statusRow2Runs;
    std::function<void()> duringWait;

    void wait(int ms) override;

private:
    ScriptedKeyboard& keyboard_;
    ProgramState& st_;
    int waitsThisPause_ = 0;
};

struct UiProgram : TestProgram {
    explicit UiProgram(int rows = 25) : TestProgram(rows), user(keyboard, st) {
        st.ProgramTitle = "Vesk/Dos/KISS";
        st.io.background = &user;
        screen.setAttribute(st.settings.Farbe_Vesk_Default);
        drawStatus(st.uiContext);
    }
    PauseUser user;

    // Hands every waiting key to handleKey as the receive loop does; true
    // when one of them ended the program.
    bool run() {
        bool end = false;
        while (keyboard.keyPressed())
            if (handleKey(st.uiContext, keyboard.readKey())) end = true;
        return end;
    }
    bool press(uint8_t key) {
        keyboard.press(key);
        return run();
    }
    bool pressExtended(uint8_t scan) {
        keyboard.pressExtended(scan);
        return run();
    }
    bool type(const std::string& text) {
        keyboard.type(text);
        return run();
    }

    // Status-window row (1..4), all 79 columns.
    std::string statusRow(int row) const { return screen.windowRowText(Window::Status, row); }
    Runs statusRuns(int row) const;
};

inline Runs attributeRuns(const TextScreen& screen, int screenRow, int fromCol, int toCol) {
    Runs runs;
    for (int c = fromCol; c <= toCol; ++c) {
        uint8_t a = screen.cell(screenRow, c).attr;
        if (!runs.empty() && runs.back().first == a)
            ++runs.back().second;
        else
            runs.emplace_back(a, 1);
    }
    return runs;
}

inline Runs UiProgram::statusRuns(int row) const {
    return attributeRuns(screen, screen.windowTop(Window::Status) + row - 1, 1, 79);
}

inline void PauseUser::wait(int ms) {
    ++waits;
    waitMs.push_back(ms);
    scrollLockDuringWait.push_back((st_.ui.keyboardFlags & 0x10) != 0);
    const TextScreen& screen = st_.io.console;
    statusRow1.push_back(screen.windowRowText(Window::Status, 1));
    statusRow2.push_back(screen.windowRowText(Window::Status, 2));
    statusRow2Runs.push_back(attributeRuns(screen, screen.windowTop(Window::Status) + 1, 1, 79));
    if (duringWait) duringWait();
    if (++waitsThisPause_ >= waitsPerPause) {
        waitsThisPause_ = 0;
        ++pauses;
        keyboard_.press(' ');
    }
    // A pause that nobody ends would hang the test.
    if (waits > 1000) {
        ADD_FAILURE() << "pause did not end";
        keyboard_.press(' ');
    }
}

}  // namespace uitest
