// The program in-process from its start to its end, with the test as its
// link and its user: the module start-ups in their fixed order with the
// title and version, frames through processFrame as the receive loop hands
// them on, keys through handleKey, and the exit-handler chain at the end.
//
// No keyboard is present (as in --plain), so a pause returns at once; a
// test that wants to see one sets keyboard.isPresent and a background.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/exit_chain.h"
#include "app/frame_processing.h"
#include "app/program_state.h"
#include "app/startup.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "ui/keys.h"

struct WholeProgram : TestProgram {
    // `settings` is written to Vesk.Ini before the start ("" writes none);
    // `run` holds the command line's choices.
    explicit WholeProgram(const std::string& settings = "", int rows = 25, const RunOptions& run = {})
        : TestProgram(rows) {
        keyboard.isPresent = false;
        if (!settings.empty()) temp.write("Vesk.Ini", settings);
        st.useRunOptions(run);
        startConsoleModule(st);
        startBidLog(st);
        startSpyAndBroadcastModule(st);
        setTitleAndVersion(st, "Vesk/Dos/KISS", "9.11.96");
    }
    ~WholeProgram() { end(); }

    void play(const ax25::Bytes& payload) {
        processFrame(st, payload.data(), static_cast<int32_t>(payload.size()));
    }
    void play(const std::vector<ax25::Bytes>& payloads) {
        for (const ax25::Bytes& p : payloads) play(p);
    }
    // A key as the receive loop hands it on; true when it ends the program.
    bool key(uint8_t k) { return handleKey(st.uiContext, k); }
    bool extendedKey(uint8_t scan) {
        keyboard.press(scan);
        return key(0);
    }
    // The exit chain (once).
    void end() { runExitHandlers(st); }
};
