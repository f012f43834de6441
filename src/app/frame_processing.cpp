#include "app/frame_processing.h"

#include "app/program_state.h"
#include "decoders/decoder_context.h"
#include "decoders/header_line.h"
#include "decoders/ip.h"
#include "display/dispatcher.h"
#include "display/replay.h"
#include "mail/broadcast.h"

KissHighBit frameReading(const ProgramState& st) {
    const KissHighBit high = highBitFor(st.kissPort);
    return high == KissHighBit::SmackWhenChecked && st.smackSpoken ? KissHighBit::Smack : high;
}

void readFrame(ProgramState& st, ByteReader bytes, Ax25Frame& out) {
    readAx25Frame(bytes, frameReading(st), out);
    if (out.smack && !out.smackCheckFailed()) st.smackSpoken = true;
    noteFrame(st.links, out);
}

namespace {

// A datagram sent without KISS command byte, framed like Serial Line IP:
// no AX.25 frame but the start of an IPv4 header.
bool startsLikeIp(const ByteReader& raw) { return raw.size() > 0 && raw.at(0) == 0x45; }

// The frame decoded, shown, recorded and handed to the spy or the mail store.
void decodeAndShow(ProgramState& st, const Ax25Frame& frame, const Moment& arrival) {
    Console& con = st.console();
    const ByteReader& raw = frame.bytes;
    const LocalTime& now = arrival.local;
    st.frameTime = now;
    DecodedHeader header;

    const bool decoded = decodeHeader(frame, now, header, st.kissPort);
    if (header.complete) st.display.SmackMark = header.smack ? "[SMACK]" : "";
    if (decoded) {
        dispatchFrame(st.dispatch, header, now);
        st.giveAprsHint();
        return;
    }

    if (startsLikeIp(raw)) {
        if (st.replay.mode == ReplayMode::TextFrames || st.replay.mode == ReplayMode::OtherFrames)
            writeReplayRecord(st.replay, Str255(), raw);
        decodeIp(DecoderContext{con, st.settings, 0, 0, st.dispatch.text}, raw);
        con.endLine();
        return;
    }

    setTextAttribute(con, st.settings.Farbe_Fehler);
    if (st.dispatch.portPrefix) writePortPrefix(con, frame.port);
    con.write("[fehlerhaft] ");
    con.writeReceived(header.line.view());
    con.endLine();
}

}  // namespace

bool takesFrame(ProgramState& st, const Ax25Frame& frame) {
    if (!st.onePortChosen || frame.port == st.kissPort || startsLikeIp(frame.bytes)) return true;
    ++st.framesOfOtherPorts;
    return false;
}

void processFrame(ProgramState& st, const uint8_t* frame, int32_t count) {
    processFrame(st, frame, count, st.io.clock.moment());
}

void processFrame(ProgramState& st, const uint8_t* frame, int32_t count, const Moment& arrival) {
    Ax25Frame read;
    readFrame(st, ByteReader(frame, count > 0 ? static_cast<std::size_t>(count) : 0), read);
    processFrame(st, read, arrival);
}

void keepBroadcastStatesCurrent(ProgramState& st) {
    if (statesWaiting(st.mail)) keepStatesCurrent(st.mail, st.mailReach.at(st.frameTime));
}

void processFrame(ProgramState& st, const Ax25Frame& frame, const Moment& arrival) {
    decodeAndShow(st, frame, arrival);
    keepBroadcastStatesCurrent(st);
}
