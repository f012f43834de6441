#include "ui/keys.h"

#include "link/program.h"
#include "ui/status.h"

// Until the keyboard commands arrive only the end keys act.
bool handleKey(ProgramState& st, uint8_t key) {
    if (key == 0) {
        st.io.keyboard.readKey();
        return false;
    }
    if (key == 'x' || key == 'X' || key == Key::Esc || key == Key::CtrlC) {
        TextScreen& con = st.console();
        con.endLine();
        con.write(" Ende.....");
        con.endLine();
        return true;
    }
    return false;
}

void pause(ProgramState&, std::string_view) {}

uint8_t nextReplayMode(uint8_t mode) { return mode == 0 ? 1 : mode == 1 ? 2 : 0; }
