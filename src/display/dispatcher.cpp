#include "display/dispatcher.h"

#include <cstring>
#include <string_view>

#include "decoders/encapsulated.h"
#include "decoders/protocol.h"
#include "display/replay.h"
#include "app/program_state.h"
#include "mail/broadcast.h"
#include "spy/spy.h"
#include "util/helpers.h"

namespace {

constexpr int16_t TextPid = 0xF0;
constexpr int16_t BroadcastPid = 0xBB;
constexpr int16_t IpPid = 0xCC;

// Header search hit: long, short.  Data search hit: short, long.
void headerSearchBeep(ProgramState& st) {
    beep(st.io.speaker, 1140, 150);
    st.io.speaker.delay(50);
    beep(st.io.speaker, 1140, 50);
    st.io.speaker.delay(50);
}

void dataSearchBeep(ProgramState& st) {
    beep(st.io.speaker, 1340, 50);
    st.io.speaker.delay(50);
    beep(st.io.speaker, 1340, 150);
    st.io.speaker.delay(50);
}

// Applies one search: false when the frame is to be dropped. Modes other
// than include and exclude filter nothing but still beep.
bool passesSearch(uint8_t mode, bool matches) {
    if (mode == SearchMode::Include && !matches) return false;
    if (mode == SearchMode::Exclude && matches) return false;
    return true;
}

// The display line. The texts taken from the header line (callsigns,
// digipeaters, control, stamp) are drawn as received bytes, so that nothing
// a station puts into its callsign can move the cursor.
void writeDisplayLine(Console& con, const FrameInfo& info, int32_t bodyLength) {
    con.write("\xB0\xB0" "AX25" "\xB0");
    con.writeReceived(info.source.view());
    con.write("\xAF");
    con.writeReceived(info.destination.view());
    if (!info.via.empty()) {
        con.write(" (");
        con.writeReceived(info.via.view());
        con.write(")");
    }
    con.write(" ");
    con.writeReceived(info.control.view());
    if (info.pid >= 0) {
        con.write(" ");
        con.write(protocolName(info.pid).view());
    }
    con.write("  ");
    con.writeReceived(info.stamp.view());
    con.write(" Len:");
    con.write(longToText(bodyLength).view());
}

}  // namespace

bool looksLikeText(const uint8_t* bytes, int32_t count) {
    const int32_t n = count < 20 ? count : 20;
    for (int32_t i = 0; i < n; ++i)
        if (bytes[i] == 0x20 || bytes[i] == 0x0D) return true;
    return false;
}

void dispatchFrame(ProgramState& st, Console& con, const Str255& headerLine, const uint8_t* body,
                   int32_t bodyLength, FrameInfo& info) {
    const Settings& s = st.settings;
    if (bodyLength < 0) bodyLength = 0;
    if (bodyLength > BodyMax) bodyLength = BodyMax;

    setTextAttribute(con, s.Farbe_Header_AX25_Info);
    if (bodyLength == 0 && s.OnlyDataFrames) return;
    if (!parseHeaderLine(headerLine, info)) return;

    // Recording comes before every display filter.
    const uint8_t replayMode = st.replay.mode;
    if ((info.pid == TextPid && replayMode == 1) || (info.pid != TextPid && replayMode == 2))
        writeReplayRecord(st, headerLine, body, bodyLength);

    if (info.pid == BroadcastPid && !s.ShowBC) return;
    if (info.pid == IpPid && !s.ShowIP) return;
    if (info.pid >= 0 && info.pid <= 255) ++st.ProtocolCounters[static_cast<std::size_t>(info.pid)];

    if (s.SuchHeader != SearchMode::Off) {
        const bool matches = !s.SuchHeaderString.empty() &&
                             headerLine.view().find(s.SuchHeaderString.view()) != std::string_view::npos;
        if (!passesSearch(s.SuchHeader, matches)) return;
        if (s.Beep) headerSearchBeep(st);
    }
    if (s.SuchData != SearchMode::Off) {
        const bool matches = findPattern(body, static_cast<uint16_t>(bodyLength), s.SuchDataString.view()) >= 0;
        if (!passesSearch(s.SuchData, matches)) return;
        if (s.Beep) dataSearchBeep(st);
    }

    if (info.pid == -1) {
        setTextAttribute(con, s.Farbe_Header_AX25_Ctrl);
        writeDisplayLine(con, info, bodyLength);
        con.endLine();
        return;
    }

    const bool shown = info.pid == TextPid ? s.ShowAX : s.ShowFremdPID;
    if (shown) {
        writeDisplayLine(con, info, bodyLength);
        setTextAttribute(con, s.Farbe_Vesk_Default);
        if (!s.AxBody) {
            setTextAttribute(con, s.Farbe_Header_Zusatz);
            con.endLine();
            setTextAttribute(con, s.Farbe_Vesk_Default);
        } else {
            if (info.pid != TextPid || s.Binaer || looksLikeText(body, bodyLength)) {
                con.endLine();
                decodeBody(st, con, static_cast<uint8_t>(info.pid & 0xFF), body,
                           static_cast<uint16_t>(bodyLength));
                con.endLine();
            } else {
                setTextAttribute(con, s.Farbe_Header_Zusatz);
                con.write(" \"bin\x84r\"");
                con.endLine();
            }
            if (info.pid == TextPid && s.COMP && !looksLikeText(body, bodyLength))
                showEncapsulatedBody(st, con, body, bodyLength);
        }
    }

    if (info.pid == TextPid)
        spyFrame(st, info, body, bodyLength);
    else if (info.pid == BroadcastPid && s.BCRx)
        receiveBroadcastFrame(st, info, body, bodyLength);
    else
        spyFrame(st, info, body, bodyLength);
}
