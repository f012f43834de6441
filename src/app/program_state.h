// The program's state in one record, passed explicitly to every procedure
// that works on it, and the platform it reaches through small interfaces.
// Every test starts from a fresh ProgramState with a fixed clock, a scripted
// keyboard, a recording speaker and a temporary data directory.
#pragma once

#include <array>
#include <cstdint>

#include "config/settings.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "util/program_exit.h"
#include "util/str255.h"

class DataDir;

struct Platform {
    TextScreen& console;
    Keyboard& keyboard;
    Speaker& speaker;
    Clock& clock;
    DataDir& dir;
    // Keeps the link read while the program waits (pause, beeps); may be null.
    Background* background = nullptr;
};

struct ProgramState;
using ExitHandler = void (*)(ProgramState&);

// Handlers run in reverse order of registration, each once.
struct ExitChain {
    std::array<ExitHandler, 8> handlers{};
    int count = 0;
    bool ran = false;
    // The code of the first ProgramExit a handler raised (0: none). The
    // handlers after it still run, so the settings are saved all the same.
    int exitCode = 0;
};

void registerExitHandler(ProgramState& st, ExitHandler handler);
// Runs the chain once; later calls do nothing.
void runExitHandlers(ProgramState& st);

// Replay file state (see display/replay.h).
struct ReplayState {
    uint8_t mode = 0;  // ReplayMode: 0 off, 1 text frames, 2 all other frames
    Str255 fileName;   // the last name given to setReplayMode
    int fd = -1;
    // Records wait here and go to the file in blocks: when the block is
    // full, when the link falls idle, and when the file is closed.
    std::array<uint8_t, 16384> block{};
    std::size_t pending = 0;
};

// Status-window and keyboard state.
struct UiState {
    uint8_t statusPage = 1;
    int16_t selectedConnection = 1;
    int16_t selectionStep = 1;
    bool editActive = false;
    Str255* editTarget = nullptr;  // the search expression being typed in
    uint8_t keyboardFlags = 0;     // Scroll Lock is bit 0x10
};

struct ProgramState {
    explicit ProgramState(Platform platform) : io(platform) {}

    Platform io;
    Settings settings;
    Text<90> ProgramTitle;
    Text<90> ProgramVersion;
    uint8_t ScreenRows = 25;
    std::array<int32_t, 256> ProtocolCounters{};
    Str255 SmackMark;
    ReplayState replay;
    UiState ui;
    ExitChain exitChain;

    // Counters shown on the status screen, owned by the spy and mail store.
    int32_t broadcastFrameCount = 0;
    int32_t broadcastMailCount = 0;
    int32_t bulletinsStarted = 0;
    int32_t bulletinsMailed = 0;
    int16_t openSpyCount = 0;
    int16_t lastSpySlot = 0;

    // Set by SIGINT, SIGTERM and SIGHUP (through the signal flag) to end the loop.
    bool stopRequested() const;

    TextScreen& console() { return io.console; }
};
