#include "app/program_state.h"
#include "platform/signals.h"

void registerExitHandler(ProgramState& st, ExitHandler handler) {
    ExitChain& chain = st.exitChain;
    if (chain.count < static_cast<int>(chain.handlers.size())) chain.handlers[static_cast<std::size_t>(chain.count++)] = handler;
}

void runExitHandlers(ProgramState& st) {
    ExitChain& chain = st.exitChain;
    if (chain.ran) return;
    chain.ran = true;
    for (int i = chain.count - 1; i >= 0; --i) {
        try {
            chain.handlers[static_cast<std::size_t>(i)](st);
        } catch (const ProgramExit& e) {
            if (chain.exitCode == 0) chain.exitCode = e.code;
        }
    }
}

bool ProgramState::stopRequested() const { return stopSignalled(); }
