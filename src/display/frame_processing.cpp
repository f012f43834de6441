#include "display/frame_processing.h"

#include "display/dumps.h"
#include "link/program.h"

// Until the frame display arrives, each collected frame is shown as its
// length and a hex dump.
void processFrame(ProgramState& st, const uint8_t* frame, int32_t count) {
    TextScreen& con = st.console();
    con.setAttribute(st.settings.Farbe_Vesk_Default);
    con.write("Frame Len:");
    con.writeNumber(count);
    con.endLine();
    hexDump(st, con, frame, static_cast<uint16_t>(count));
}
