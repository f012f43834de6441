// The program in-process: module start-up, receive loop and exit chain on a
// fake platform and a link in memory.
#include <gtest/gtest.h>

#include "app/program_state.h"
#include "app/receive_loop.h"
#include "app/startup.h"
#include "link/uart.h"
#include "platform/signals.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> gFrames;
void recordFrame(ProgramState&, const Ax25Frame& frame, const Moment&) {
    gFrames.emplace_back(frame.bytes.data(), frame.bytes.data() + frame.bytes.size());
}

// Keys become visible only once the link has nothing more to give, so the
// frames are all in before the end key.
class KeysAfterLink : public ScriptedKeyboard {
public:
    explicit KeysAfterLink(FakeLink& link) : link_(link) {}
    bool keyPressed() override { return link_.drained() && ScriptedKeyboard::keyPressed(); }

private:
    FakeLink& link_;
};

// Notes whether Vesk.Ini is already there when the first tone sounds.
class CheckingSpeaker : public RecordingSpeaker {
public:
    explicit CheckingSpeaker(TempDir& dir) : dir_(dir) {}
    bool iniBeforeFirstTone = false;
    void tone(uint16_t hz) override {
        if (events.empty()) iniBeforeFirstTone = dir_.exists("Vesk.Ini");
        RecordingSpeaker::tone(hz);
    }

private:
    TempDir& dir_;
};

struct Rig {
    TempDir temp;
    DataDir dir;
    FixedClock clock;
    FakeLink link;
    KeysAfterLink keyboard{link};
    CheckingSpeaker speaker{temp};
    TextScreen screen;
    ProgramState st{Platform{screen, keyboard, speaker, clock, dir, nullptr}};
    Uart uart{link};
    LinkSession session{uart, LinkParameters{}, true, false, nullptr};

    explicit Rig(int rows = 25) : screen(rows) {
        dir.openPath(temp.path());
        uart.setKeyboard(&keyboard);
        session.onFrame = recordFrame;
        session.parameters.portAddress = 0x2F8;
        gFrames.clear();
        resetStopSignal();
    }
    std::string row(Window w, int r) const {
        std::string t = screen.windowRowText(w, r);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    std::vector<std::string> traffic() const {
        std::vector<std::string> out;
        for (int r = 1; r <= screen.windowHeight(Window::Traffic); ++r)
            out.push_back(row(Window::Traffic, r));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    void runWhole() {
        runProgram(st, session);
        runExitHandlers(st);
    }
};

const std::string TitleLine = "Vesk/Dos/KISS (Dos) 9.11.96 960726 - Monitor f\x81r KISS-TNCs";
const std::string SecondLine = " Empf\x84ngt und zeigt AX.25-Frames, sendet nie auf den Kanal";

TEST(ProgramFlow, StartUpReceiveAndShutDown) {
    Rig r;
    r.link.add({0xC0, 0xC0, 0x00, 0x41, 0xDB, 0xDC, 0x42, 0xC0, 0x43, 0xC0, 0x00, 0xDB});
    r.link.add({0xDD, 0xC0});
    r.keyboard.press('X');
    r.runWhole();

    EXPECT_EQ(gFrames, (std::vector<Bytes>{{0x00, 0x41, 0xC0, 0x42}, {0x00, 0xDB}}));
    EXPECT_EQ(r.link.written, TncSetupBytes);
    EXPECT_EQ(r.link.lineSettings, (std::vector<std::string>{"24/3"}));

    std::vector<std::string> lines = r.traffic();
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], TitleLine);
    EXPECT_EQ(lines[1], SecondLine);
    EXPECT_EQ(lines[2], "Verwendet werden 25 Bildschirmzeilen");
    EXPECT_EQ(lines[3], " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1");
    EXPECT_EQ(lines[4], " Aufruf: Veskterm -C2 -B4800 -P$02F8");
    EXPECT_EQ(lines[5], " SIO-Typ 16550A - Der FIFO, der funktioniert");
    // The exit chain ends with the title block.
    EXPECT_EQ(lines[lines.size() - 2], TitleLine);
    EXPECT_EQ(lines[lines.size() - 1], SecondLine);
    EXPECT_EQ(r.screen.cell(1, 1).attr, r.st.settings.Farbe_DOS);

    // The status window is left cleared in Farbe_DOS.
    for (int row = 22; row <= 25; ++row) {
        EXPECT_EQ(r.row(Window::Status, row - 21), "");
        EXPECT_EQ(r.screen.cell(row, 1).attr, r.st.settings.Farbe_DOS);
    }

    // ...-.- at 840 Hz, each tone followed by 100 ms of silence, after Vesk.Ini.
    std::vector<std::string> beeps;
    for (int ms : {50, 50, 50, 180, 50, 180})
        for (const std::string& e :
             {std::string("T840"), "D" + std::to_string(ms), std::string("S"), std::string("D100")})
            beeps.push_back(e);
    EXPECT_EQ(r.speaker.events, beeps);
    EXPECT_TRUE(r.speaker.iniBeforeFirstTone);
    std::string ini = r.temp.read("Vesk.Ini");
    EXPECT_NE(ini.find("Vesk/Dos/KISS 9.11.96 960726"), std::string::npos);
    EXPECT_EQ(r.st.ProgramTitle.str(), "Vesk/Dos/KISS");
    EXPECT_EQ(r.st.ProgramVersion.str(), "9.11.96 960726");
    EXPECT_EQ(r.st.replay.mode, ReplayMode::TextFrames);
}

TEST(ProgramFlow, TheScreenSizeLineAndTheWindowsFollowTheScreenRows) {
    Rig r(50);
    r.keyboard.press('X');
    r.runWhole();
    EXPECT_EQ(r.st.ScreenRows, 50);
    EXPECT_EQ(r.screen.windowHeight(Window::Traffic), 46);
    EXPECT_EQ(r.screen.windowHeight(Window::Status), 4);
    EXPECT_EQ(r.row(Window::Traffic, 3), "Verwendet werden 50 Bildschirmzeilen");
}

TEST(ProgramFlow, SettingsAreReadBeforeTheLoopAndWrittenBack) {
    Rig r;
    r.temp.write("Vesk.Ini", "Beep=false\r\nFarbe_DOS=$1E\r\n");
    r.keyboard.press(Key::Esc);
    r.runWhole();
    EXPECT_TRUE(r.speaker.events.empty());
    EXPECT_EQ(r.screen.cell(1, 1).attr, 0x1E);
    std::string ini = r.temp.read("Vesk.Ini");
    EXPECT_NE(ini.find("Beep=false"), std::string::npos);
    EXPECT_NE(ini.find("Farbe_DOS=30"), std::string::npos);
}

TEST(ProgramFlow, ALinkThatComesBackDropsThePartFrameAndGetsTheSetUpAgain) {
    Rig r;
    r.link.add({0xC0, 0x00, 0x41, 0x42, 0xDB});
    r.link.add({0xDC, 0x43, 0xC0, 0x00, 0x44, 0xC0}, true);
    r.keyboard.press(Key::CtrlC);
    receiveLoop(r.st, r.session);
    // Without the reset the first frame would be 00 41 42 C0 43.
    EXPECT_EQ(gFrames, (std::vector<Bytes>{{0xDC, 0x43}, {0x00, 0x44}}));
    Bytes twice = TncSetupBytes;
    twice.insert(twice.end(), TncSetupBytes.begin(), TncSetupBytes.end());
    EXPECT_EQ(r.link.written, twice);
    std::vector<std::string> lines = r.traffic();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "fake: weg und wieder da"), lines.end());
}

TEST(ProgramFlow, AnEndKeyEndsTheLoopBetweenFrames) {
    Rig r;
    r.link.add({0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0, 0x00, 0x43, 0xC0});
    r.keyboard.press('x');
    // Keys visible from the start.
    class Always : public ScriptedKeyboard {};
    Always keys;
    keys.press('x');
    ProgramState st{Platform{r.screen, keys, r.speaker, r.clock, r.dir, nullptr}};
    receiveLoop(st, r.session);
    EXPECT_EQ(gFrames, (std::vector<Bytes>{{0x00, 0x41}}));
    EXPECT_TRUE(keys.keys.empty());
}

TEST(ProgramFlow, EndOfAFileInput) {
    {
        // --plain: the end of the file ends the loop, no key needed.
        Rig r;
        r.link.endsWhenDrained = true;
        r.link.isSerial = false;
        r.session.sendTncSetup = false;
        r.session.endAtLinkEnd = true;
        r.link.add({0xC0, 0x00, 0x41, 0xC0});
        receiveLoop(r.st, r.session);
        EXPECT_EQ(gFrames.size(), 1u);
        EXPECT_TRUE(r.link.written.empty());
    }
    {
        // Full-screen UI: one line, then on until an end key.
        Rig r;
        r.link.endsWhenDrained = true;
        r.session.sendTncSetup = false;
        r.link.add({0xC0, 0x00, 0x41, 0xC0});
        r.keyboard.press('X');
        receiveLoop(r.st, r.session);
        std::vector<std::string> lines = r.traffic();
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(), "Ende der Eingabe fake - beenden mit X, Esc oder Strg+C"),
            1);
        EXPECT_EQ(gFrames.size(), 1u);
    }
}

TEST(ProgramFlow, AStopSignalEndsTheLoop) {
    Rig r;
    r.link.add({0xC0, 0x00, 0x41, 0xC0});
    requestStop();
    receiveLoop(r.st, r.session);
    EXPECT_TRUE(r.st.stopRequested());
    resetStopSignal();
    runExitHandlers(r.st);  // nothing registered: nothing happens
    EXPECT_FALSE(r.temp.exists("Vesk.Ini"));
}

}  // namespace

namespace {

int gHandlerRuns = 0;
void countingHandler(ProgramState&) { ++gHandlerRuns; }

TEST(ExitChain, AHandlerMoreThanTheChainHoldsEndsTheProgramLoudly) {
    Rig r;
    gHandlerRuns = 0;
    for (int i = 0; i < ExitChain::Capacity; ++i) registerExitHandler(r.st.exitChain, countingHandler);
    try {
        registerExitHandler(r.st.exitChain, countingHandler);
        ADD_FAILURE() << "a handler beyond the capacity was taken";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 70);
        EXPECT_NE(e.reason.view().find("exit handlers"), std::string_view::npos) << e.reason.str();
    }
    // The handlers registered still run, once.
    runExitHandlers(r.st);
    runExitHandlers(r.st);
    EXPECT_EQ(gHandlerRuns, ExitChain::Capacity);
}

TEST(ExitChain, TheProgramRegistersAsManyHandlersAsTheChainHolds) {
    Rig r;
    r.keyboard.press('X');
    r.runWhole();
    EXPECT_EQ(r.st.exitChain.count, ExitChain::Capacity);
}

}  // namespace
