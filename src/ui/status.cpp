#include "ui/status.h"

#include "link/program.h"

void selectStatusWindow(ProgramState& st) {
    TextScreen& con = st.console();
    con.setAttribute(st.settings.Farbe_Status_Default);
    con.selectWindow(Window::Status);
}

void selectTrafficWindow(ProgramState& st) {
    TextScreen& con = st.console();
    if (con.currentWindow() == Window::Traffic) return;
    con.setAttribute(st.settings.Farbe_Vesk_Default);
    con.selectWindow(Window::Traffic);
}

int trafficWindowHeight(const ProgramState& st) { return st.io.console.windowHeight(Window::Traffic); }

// The status pages arrive with the status screen; until then the two windows
// are set up and nothing more is drawn.
void drawStatus(ProgramState& st) {
    selectStatusWindow(st);
    selectTrafficWindow(st);
}

void writeProtocolStatistics(ProgramState&, Console& con) { con.endLine(); }
