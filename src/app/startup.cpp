#include "app/startup.h"

#include <string>

#include "app/program_state.h"
#include "app/receive_loop.h"
#include "config/settings_file.h"
#include "display/replay.h"
#include "mail/bid_log.h"
#include "mail/broadcast.h"
#include "spy/spy.h"
#include "ui/status.h"
#include "util/helpers.h"

namespace {

constexpr std::string_view SettingsFileName = "Vesk.Ini";

// The Morse sequence ...-.- (end of work), each tone followed by 100 ms of silence.
void closingBeeps(ProgramState& st) {
    static constexpr uint16_t Lengths[6] = {50, 50, 50, 180, 50, 180};
    for (uint16_t ms : Lengths) {
        beep(st.io.speaker, 840, ms);
        st.io.speaker.delay(100);
    }
}

// With --kiss-port N: " KISS-Port 1: 37 Frames anderer Ports nicht gezeigt".
void printOtherPortsLine(ProgramState& st) {
    Str255 line = " KISS-Port ";
    appendText(line, wordToText(st.kissPort));
    appendText(line, ": ");
    appendText(line, std::to_string(st.framesOfOtherPorts));
    appendText(line, st.framesOfOtherPorts == 1 ? " Frame" : " Frames");
    appendText(line, " anderer Ports nicht gezeigt");
    st.console().write(line);
    st.console().endLine();
}

void consoleExitHandler(ProgramState& st) {
    if (st.settings.Beep) closingBeeps(st);
    TextScreen& con = st.console();
    con.endLine();
    selectStatusWindow(con, st.settings);
    setTextAttribute(con, st.settings.Farbe_DOS);
    con.clearWindow();
    selectTrafficWindow(con, st.settings);
    printTitleBlock(st);
    if (st.onePortChosen) printOtherPortsLine(st);
}

void bidLogExitHandler(ProgramState& st) { closeBidLog(st.mail, st.mailEnv()); }

// A search the command line set for this run takes the place of the one
// Vesk.Ini holds, which is kept aside.
void takeRunSearch(const RunSearch& run, RunSearch& saved, uint8_t& mode, Str255& expression) {
    if (run.mode == SearchMode::Off) return;
    saved = RunSearch{mode, expression};
    mode = run.mode;
    expression = run.expression;
}

// At exit a search the keys left as the command line set it is saved as
// Vesk.Ini held it; one the keys changed is saved as they left it.
void giveBackRunSearch(const RunSearch& run, const RunSearch& saved, uint8_t& mode, Str255& expression) {
    if (run.mode == SearchMode::Off || mode != run.mode || expression != run.expression) return;
    mode = saved.mode;
    expression = saved.expression;
}

// What the command line chose over Vesk.Ini for this run.
void applyRunChoices(ProgramState& st) {
    Settings& s = st.settings;
    if (st.storesNothing) {
        s.Spy = s.MailSpy = s.BCRx = false;
        // The spy makes "SPY" for a new pair even while Spy is off; taken as
        // made, it is never made, and with Spy off nothing is written there.
        st.spy.spyDirectoryKnown = true;
    }
    takeRunSearch(st.headerSearch, st.headerSearchSaved, s.SuchHeader, s.SuchHeaderString);
    takeRunSearch(st.dataSearch, st.dataSearchSaved, s.SuchData, s.SuchDataString);
}

void saveSettingsFile(ProgramState& st) {
    // A run that stores nothing leaves Vesk.Ini as it found it.
    if (st.storesNothing) return;
    Settings& s = st.settings;
    giveBackRunSearch(st.headerSearch, st.headerSearchSaved, s.SuchHeader, s.SuchHeaderString);
    giveBackRunSearch(st.dataSearch, st.dataSearchSaved, s.SuchData, s.SuchDataString);
    Str255 comment = st.ProgramTitle;
    appendText(comment, " ");
    appendText(comment, st.ProgramVersion);
    saveSettings(s, st.io.dir, SettingsFileName, comment, st.io.clock.now(), st.console());
}

// The files kept open (the spy file, the broadcast data files) are closed
// first, their text written and their chunks flushed, so that the state
// files and Vesk.Ini find a file handle even when none was left. A
// ProgramExit of the connections' bulletin capture still lets the replay
// file be closed and the settings be saved; it is raised again afterwards.
void spyAndBroadcastExitHandler(ProgramState& st) {
    st.frameTime = st.io.clock.now();
    closeSpyFiles(st.spy, st.spyEnv);
    releaseDataFiles(st.mail);
    const MailEnv mailEnv = st.mailEnv();
    for (int slot = 1; slot <= 3; ++slot) closeSlot(st.mail, mailEnv, slot);
    ProgramExit raised{0};
    try {
        closeAllConnections(st.spy, st.spyEnv, st.io.clock.now());
    } catch (const ProgramExit& e) {
        raised = e;
    }
    if (st.replay.mode != ReplayMode::Off) closeReplayFile(st.replay, st.console());
    saveSettingsFile(st);
    if (raised.code != 0) throw raised;
}

// Our connection line says whether Vesk.Ini was read or the defaults
// apply, and that a --no-store run stores nothing; an empty line stays empty.
void noteSettingsFile(const ProgramState& st, Str255& connectionLine) {
    if (connectionLine.empty()) return;
    appendText(connectionLine,
               st.settingsFileRead ? ", Einstellungen aus Vesk.Ini" : ", keine Vesk.Ini: Voreinstellungen");
    if (st.storesNothing) appendText(connectionLine, ", speichert nichts");
}

}  // namespace

void startConsoleModule(ProgramState& st) {
    // The screen's row count stands in for the BIOS byte; the random source
    // of the broadcast reception seeds itself from the clock.
    st.ScreenRows = static_cast<uint8_t>(st.console().rows());
    st.drawStatus();
    selectTrafficWindow(st.console(), st.settings);
    st.console().clearWindow();
    registerExitHandler(st.exitChain, consoleExitHandler);
}

void startBidLog(ProgramState& st) {
    registerExitHandler(st.exitChain, bidLogExitHandler);
    // A run that stores nothing leaves the log as it found it.
    if (!st.storesNothing) cutBidLogToWholeRecords(st.io.dir);
}

void startSpyAndBroadcastModule(ProgramState& st) {
    registerExitHandler(st.exitChain, spyAndBroadcastExitHandler);
    clearConnectionTable(st.spy);
    startBroadcastReception(st.mail, st.io.clock.now());
    st.display.ProtocolCounters.fill(0);
    st.settingsFileRead = loadSettings(st.settings, st.io.dir, SettingsFileName);
    applyRunChoices(st);
    // A run that stores nothing leaves BBS as it found it.
    if (!st.storesNothing) countPartialFiles(st.mail, st.mailEnv());
}

void setTitleAndVersion(ProgramState& st, std::string_view title, std::string_view version) {
    st.ProgramTitle = title;
    Text<90> v = version;
    v += " ";
    v += BuildStamp;
    st.ProgramVersion = v;
    st.drawStatus();
}

void printTitleBlock(ProgramState& st) {
    TextScreen& con = st.console();
    setTextAttribute(con, st.settings.Farbe_DOS);
    Str255 line = st.ProgramTitle;
    appendText(line, " (Dos) ");
    appendText(line, st.ProgramVersion);
    appendText(line, " - Monitor f\x81r KISS-TNCs");
    con.write(line);
    con.endLine();
    con.write(" Empf\x84ngt und zeigt AX.25-Frames, sendet nie auf den Kanal");
    con.endLine();
}

void printScreenSize(ProgramState& st) {
    printTitleBlock(st);
    TextScreen& con = st.console();
    Str255 line = "Verwendet werden ";
    appendText(line, wordToText(st.ScreenRows));
    appendText(line, " Bildschirmzeilen ");
    con.write(line);
    con.endLine();
}

void runProgram(ProgramState& st, LinkSession& session) {
    startConsoleModule(st);
    startBidLog(st);
    startSpyAndBroadcastModule(st);
    noteSettingsFile(st, session.connectionLine);
    setTitleAndVersion(st, "Vesk/Dos/KISS", "9.11.96");
    if (!st.storesNothing)
        setReplayMode(st.replay, st.io.dir, st.console(), ReplayMode::TextFrames, Str255("Veskterm.rpl"));
    printScreenSize(st);
    st.drawStatus();
    receiveLoop(st, session);
}
