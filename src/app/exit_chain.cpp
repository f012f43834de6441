#include "app/exit_chain.h"

#include "app/program_state.h"
#include "util/program_exit.h"

void registerExitHandler(ExitChain& chain, ExitHandler handler) {
    if (chain.count >= ExitChain::Capacity)
        throw ProgramExit{70, "internal error: more exit handlers than the chain holds"};
    chain.handlers[static_cast<std::size_t>(chain.count++)] = handler;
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
