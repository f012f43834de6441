#include "app/frame_processing.h"

#include "decoders/ip.h"
#include "display/dispatcher.h"
#include "decoders/header_line.h"
#include "display/replay.h"
#include "app/program_state.h"
#include "util/helpers.h"

namespace {
// Header lines this long or longer are dropped unseen.
constexpr std::size_t HeaderLineLimit = 115;
}  // namespace

void processFrame(ProgramState& st, const uint8_t* frame, int32_t count) {
    Console& con = st.console();
    Str255 headerLine;
    uint8_t body[BodyMax];
    int32_t bodyLength = 0;

    if (decodeHeader(st, frame, count, headerLine, body, bodyLength)) {
        if (headerLine.size() < HeaderLineLimit) {
            FrameInfo info;
            dispatchFrame(st, con, headerLine, body, bodyLength, info);
        }
        return;
    }

    if (count >= 1 && frame[0] == 0x45) {
        // No AX.25 frame but the start of an IPv4 header: a datagram sent
        // without KISS command byte, framed like Serial Line IP.
        headerLine.clear();
        if (st.replay.mode == 1 || st.replay.mode == 2) writeReplayRecord(st, headerLine, frame, count);
        decodeIp(st, con, frame, count);
        con.endLine();
        return;
    }

    setTextAttribute(con, st.settings.Farbe_Fehler);
    con.write("[fehlerhaft] ");
    con.writeReceived(headerLine.view());
    con.endLine();
}
