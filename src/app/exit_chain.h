// The exit-handler chain: each module start-up registers one handler, and
// the handlers run once, in reverse order, however the program ends (an end
// key, the end of a file input, a closed output pipe, a stop signal, a
// ProgramExit or an internal error).
#pragma once

#include <array>

struct ProgramState;
using ExitHandler = void (*)(ProgramState&);

struct ExitChain {
    // The console module, the bulletin-ID log and the spy-and-broadcast module.
    static constexpr int Capacity = 3;
    std::array<ExitHandler, Capacity> handlers{};
    int count = 0;
    bool ran = false;
    // The code of the first ProgramExit a handler raised (0: none). The
    // handlers after it still run, so the settings are saved all the same.
    int exitCode = 0;
};

// One handler more than the chain holds is a fault of the program itself:
// it ends with ProgramExit 70 and a reason rather than go unnoticed.
void registerExitHandler(ExitChain& chain, ExitHandler handler);
// Runs the chain once; later calls do nothing.
void runExitHandlers(ProgramState& st);
