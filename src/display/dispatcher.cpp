#include "display/dispatcher.h"

#include <cstring>
#include <string_view>

#include "decoders/aprs.h"
#include "decoders/control_line.h"
#include "decoders/encapsulated.h"
#include "decoders/protocol.h"
#include "util/helpers.h"

namespace {

constexpr int16_t TextPid = Pid::Text;
constexpr int16_t BroadcastPid = Pid::BroadcastFile;
constexpr int16_t IpPid = Pid::Ip;

// Header search hit: long, short.  Data search hit: short, long.
void headerSearchBeep(Speaker& speaker) {
    beep(speaker, 1140, 150);
    speaker.delay(50);
    beep(speaker, 1140, 50);
    speaker.delay(50);
}

void dataSearchBeep(Speaker& speaker) {
    beep(speaker, 1340, 50);
    speaker.delay(50);
    beep(speaker, 1340, 150);
    speaker.delay(50);
}

// Applies one search: false when the frame is to be dropped. Modes other
// than include and exclude filter nothing but still beep.
bool passesSearch(uint8_t mode, bool matches) {
    if (mode == SearchMode::Include && !matches) return false;
    if (mode == SearchMode::Exclude && matches) return false;
    return true;
}

// The display line, gathered into one run and drawn at once: all of it is
// in one attribute and none of its texts holds a line end, so drawing the
// run puts every byte where writing it piece by piece would. The texts
// taken from the header line (callsigns, digipeaters, control, stamp) are
// drawn as received bytes, so that nothing a station puts into its
// callsign can move the cursor; the program's own pieces hold no CR or LF.
class DisplayLine {
public:
    void add(std::string_view text) {
        const std::size_t n = text.size() < sizeof bytes_ - n_ ? text.size() : sizeof bytes_ - n_;
        std::memcpy(bytes_ + n_, text.data(), n);
        n_ += n;
    }
    std::string_view view() const { return std::string_view(bytes_, n_); }

private:
    // Room for the port, the marks and separators and six texts of 255.
    char bytes_[2048];
    std::size_t n_ = 0;
};

void writeDisplayLine(const DispatchContext& ctx, const DecodedHeader& header, int32_t bodyLength) {
    const FrameInfo& info = header.info;
    DisplayLine line;
    if (ctx.portPrefix) {
        line.add(wordToText(header.port).view());
        line.add(":");
    }
    line.add(
        "\xB0\xB0"
        "AX25"
        "\xB0");
    line.add(info.source.view());
    line.add("\xAF");
    line.add(info.destination.view());
    if (!info.via.empty()) {
        line.add(" (");
        line.add(info.via.view());
        line.add(")");
    }
    line.add(" ");
    line.add(info.control.view());
    if (info.pid >= 0) {
        line.add(" ");
        line.add(protocolName(info.pid).view());
    }
    line.add("  ");
    line.add(info.stamp.view());
    line.add(" Len:");
    line.add(longToText(bodyLength).view());
    ctx.con.writeReceived(line.view());
}

// An APRS packet counts as text (its first bytes need hold no blank) and
// gets its decoded lines after the text with --aprs; without it the
// program says once that it heard one. True when it is to be decoded.
bool noteAprsPacket(const DispatchContext& ctx, const FrameInfo& info, ByteReader body) {
    const bool aprsPacket = (ctx.aprs || !ctx.display.aprsHinted) && info.pid == TextPid &&
                            info.control.view().substr(0, 2) == "UI" && isAprsInformation(body);
    if (aprsPacket && !ctx.aprs) {
        ctx.display.aprsHintDue = true;
        ctx.display.aprsHinted = true;
    }
    return ctx.aprs && aprsPacket;
}

}  // namespace

void writePortPrefix(Console& con, uint8_t port) {
    con.write(wordToText(port).view());
    con.write(":");
}

bool looksLikeText(ByteReader bytes) {
    for (ByteReader first = bytes.slice(0, 20); !first.atEnd();) {
        const uint8_t b = first.u8();
        if (b == 0x20 || b == 0x0D) return true;
    }
    return false;
}

void dispatchFrame(const DispatchContext& ctx, const DecodedHeader& header, const LocalTime& now) {
    const Settings& s = ctx.settings;
    Console& con = ctx.con;
    const Str255& headerLine = header.line;
    const FrameInfo& info = header.info;
    // The header decoder gives at most BodyMax bytes.
    const ByteReader body = header.body;
    const int32_t bodyLength = static_cast<int32_t>(body.size());

    setTextAttribute(con, s.Farbe_Header_AX25_Info);
    if (bodyLength == 0 && s.OnlyDataFrames) return;
    if (!header.infoValid) return;

    // Recording comes before every display filter.
    const ReplayMode replayMode = ctx.replay.mode;
    if ((info.pid == TextPid && replayMode == ReplayMode::TextFrames) ||
        (info.pid != TextPid && replayMode == ReplayMode::OtherFrames))
        writeReplayRecord(ctx.replay, headerLine, body);

    if (info.pid == BroadcastPid && !s.ShowBC) return;
    if (info.pid == IpPid && !s.ShowIP) return;
    if (info.pid >= 0 && info.pid <= 255) ++ctx.display.ProtocolCounters[static_cast<std::size_t>(info.pid)];

    if (s.SuchHeader != SearchMode::Off) {
        const bool matches = !s.SuchHeaderString.empty() &&
                             headerLine.view().find(s.SuchHeaderString.view()) != std::string_view::npos;
        if (!passesSearch(s.SuchHeader, matches)) return;
        if (s.Beep) headerSearchBeep(ctx.speaker);
    }
    if (s.SuchData != SearchMode::Off) {
        // The typed expression is looked for as the station would have sent
        // it: in the charset received text is read in.
        Str255 pattern = s.SuchDataString;
        const bool encodable = !ctx.text || encodeInCharset(ctx.text->charset(), s.SuchDataString, pattern);
        const bool matches =
            encodable && findPattern(body.data(), static_cast<uint16_t>(bodyLength), pattern.view()) >= 0;
        if (!passesSearch(s.SuchData, matches)) return;
        if (s.Beep) dataSearchBeep(ctx.speaker);
    }

    // A screen that shows nothing (no cells, no lines: the --format runs,
    // whose lines are made from the frame itself) is not drawn on. What a
    // drawing leaves for later stays: the cursor at the start of a line,
    // and the hint that APRS packets were heard.
    const bool unseen = con.showsNothing();
    if (info.pid == -1) {
        setTextAttribute(con, s.Farbe_Header_AX25_Ctrl);
        if (unseen) {
            con.endLine();
            return;
        }
        writeDisplayLine(ctx, header, bodyLength);
        con.endLine();
        // SABME, XID, TEST, SREJ and FRMR show their fields on a line of
        // their own, in the display line's colour: the header line keeps
        // what it has always held.
        if (header.controlLine.kind != ControlLineKind::None) {
            writeControlLine(DecoderContext{con, s, 0, 0, ctx.text}, header.controlLine, body);
            setTextAttribute(con, s.Farbe_Header_AX25_Ctrl);
            con.endLine();
        }
        return;
    }

    const bool shown = info.pid == TextPid ? s.ShowAX : s.ShowFremdPID;
    if (shown && unseen) {
        if (s.AxBody) noteAprsPacket(ctx, info, body);
        con.endLine();
    } else if (shown) {
        writeDisplayLine(ctx, header, bodyLength);
        setTextAttribute(con, s.Farbe_Vesk_Default);
        if (!s.AxBody) {
            setTextAttribute(con, s.Farbe_Header_Zusatz);
            con.endLine();
            setTextAttribute(con, s.Farbe_Vesk_Default);
        } else {
            const DecoderContext dc{con, s, 0, 0, ctx.text};
            const bool aprs = noteAprsPacket(ctx, info, body);
            if (info.pid != TextPid || s.Binaer || aprs || looksLikeText(body)) {
                con.endLine();
                decodeBody(dc, static_cast<uint8_t>(info.pid & 0xFF), body);
                if (aprs) decodeAprs(dc, body, info.destination.view());
                con.endLine();
            } else {
                setTextAttribute(con, s.Farbe_Header_Zusatz);
                con.write(" \"bin\x84r\"");
                con.endLine();
            }
            if (info.pid == TextPid && s.COMP && !looksLikeText(body)) showEncapsulatedBody(dc, body);
        }
    }

    if (info.pid == BroadcastPid && s.BCRx)
        receiveBroadcastFrame(ctx.mail, ctx.mailReach.at(now), info, body);
    else
        spyFrame(ctx.spy, ctx.spyEnv, info, header.sequence, body, now);
}
