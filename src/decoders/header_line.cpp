#include "decoders/header_line.h"

#include <string_view>

#include "util/byte_reader.h"
#include "util/helpers.h"

namespace {

// Control field names, tested in this order; the first match wins.
enum class Sequence : uint8_t { None, Nr, NrNs };
struct ControlName {
    uint8_t mask;
    uint8_t value;
    std::string_view name;
    Sequence digits;
    bool pid;  // a PID byte follows the control byte
};
constexpr ControlName ControlNames[] = {
    {0x0F, 0x01, "RR", Sequence::Nr, false},     {0x01, 0x00, "I", Sequence::NrNs, true},
    {0x0F, 0x05, "RNR", Sequence::Nr, false},    {0x0F, 0x09, "REJ", Sequence::Nr, false},
    {0xEF, 0x63, "UA", Sequence::None, false},   {0xEF, 0x2F, "SABM", Sequence::None, false},
    {0xEF, 0x43, "DISC", Sequence::None, false}, {0xEF, 0x0F, "DM", Sequence::None, false},
    {0xEF, 0x03, "UI", Sequence::None, true},    {0xEF, 0x87, "FRMR", Sequence::None, false},
};
// An unknown control byte has no name, no digits and no PID.
constexpr ControlName UnknownControl = {0, 0, "", Sequence::None, false};

const ControlName& controlNameOf(uint8_t c) {
    for (const ControlName& cn : ControlNames)
        if ((c & cn.mask) == cn.value) return cn;
    return UnknownControl;
}

// The control field of an I or S frame of a modulo-128 link: its name, and
// the numbers after a point so that they cannot be taken for those of a
// modulo-8 frame: "I" N(R) "." N(S) ("I3.17"), S frames "." N(R) ("RR.17",
// "SREJ.5").
void appendExtendedControl(Str255& ctl, const Ax25Frame& frame) {
    appendText(ctl, frame.controlName());
    if (frame.isInformation()) appendText(ctl, wordToText(frame.nr()));
    appendChar(ctl, '.');
    appendText(ctl, wordToText(frame.isInformation() ? frame.ns() : frame.nr()));
}

// The header line of a FlexNet frame (bit 0 of the fifth destination byte set).
constexpr std::string_view FlexNetHeader = "fm flxcom to test ctl ... pid ... ";

// The callsign text of the line: the characters without the filler blanks
// at the end, "-SSID" unless 0.
struct Callsign {
    Text<9> text;        // six characters, "-" and two digits at most
    bool blank = false;  // the six characters were all blanks
    bool valid = false;  // letters and digits only (nearly every callsign heard)
};

Callsign callsignOf(const Ax25Address& address) {
    char text[9];
    Callsign out{Text<9>(std::string_view(text, address.text(text)))};
    out.blank = address.callLength == 0;
    out.valid = address.valid;
    return out;
}

// The date and the time of the line ("21.12.1996 09:05.07"). Frames come
// many a second: the texts of the last second are kept and used again.
struct StampTexts {
    LocalTime time;
    bool made = false;
    Str255 text;
};

const Str255& stampText(const LocalTime& t) {
    thread_local StampTexts last;
    if (!last.made || t.second != last.time.second || t.minute != last.time.minute ||
        t.hour != last.time.hour || t.day != last.time.day || t.month != last.time.month ||
        t.year != last.time.year) {
        last.text = dateText(t);
        appendChar(last.text, ' ');
        appendText(last.text, clockText(t, 0));
        last.time = t;
        last.made = true;
    }
    return last.text;
}

// The line drops its trailing blanks with the callsign's filler, so an
// all-blank callsign takes the blank before it too.
void appendCallsign(Str255& line, const Callsign& call) {
    if (call.blank) trimRight(line);
    appendText(line, call.text);
}

// A callsign that reads back from the header line as it stands: not all
// blanks, no blank (every separator of the line holds one), no "[" (of
// "[DAMA]").
bool readsBack(const Callsign& call) {
    if (call.blank) return false;
    if (call.valid) return true;  // neither a blank nor a bracket among letters and digits
    for (char c : call.text.view())
        if (c == ' ' || c == '[') return false;
    return true;
}

// Characters from 0-based `from`, `count` of them, cut to the text; nothing
// for a negative count or a start beyond the end.
Str255 copyText(std::string_view s, long from, long count) {
    if (from < 0 || count <= 0 || static_cast<std::size_t>(from) >= s.size()) return Str255();
    return Str255(s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count)));
}

// 1-based position of the first occurrence, 0 when absent.
long position(std::string_view s, std::string_view what) {
    std::size_t p = s.find(what);
    return p == std::string_view::npos ? 0 : static_cast<long>(p) + 1;
}

}  // namespace

// A frame whose address field, control byte or (for I and UI) PID byte
// reaches beyond the received bytes is not decoded from whatever follows:
// decodeHeader fails as soon as the next header byte would lie outside, and
// the receive loop shows "[fehlerhaft] " with the header line built so far.
// For a SMACK frame the two check bytes at the end do not count as header
// room.
bool decodeHeader(const Ax25Frame& frame, const LocalTime& stamp, DecodedHeader& out, uint8_t kissPort) {
    Str255& headerLine = out.line;
    FrameInfo& info = out.info;
    headerLine = "fm ";
    out.body = ByteReader();
    out.complete = false;
    out.smack = false;
    out.infoValid = false;
    out.sequence = FrameSequence{};
    out.controlLine.kind = ControlLineKind::None;
    info = FrameInfo{};
    bool direct = false;  // info filled while the line is built
    out.port = frame.port;
    if (frame.kind != FrameKind::Data || (kissPort != AllKissPorts && frame.port != kissPort)) return false;
    bool hasBody = false;

    // The byte that tells a FlexNet frame.
    if (frame.ax25.size() < 5) return false;
    if (frame.flexNet) {
        headerLine = FlexNetHeader;
    } else {
        if (!frame.hasAddresses) return false;
        const Callsign source = callsignOf(frame.source);
        appendCallsign(headerLine, source);
        const bool dama = frame.source.reserved == 0x40;
        appendText(headerLine, " to ");
        const Callsign destination = callsignOf(frame.destination);
        appendCallsign(headerLine, destination);
        info.source = source.text;
        info.destination = destination.text;
        direct = readsBack(source) && readsBack(destination);

        for (int k = 0; k < frame.digipeaterCount; ++k) {
            appendText(headerLine, k == 0 ? " via " : ",");
            if (k != 0) appendChar(info.via, ',');
            const Callsign digipeater = callsignOf(frame.digipeaters[k]);
            direct = direct && readsBack(digipeater);
            appendCallsign(headerLine, digipeater);
            appendText(info.via, digipeater.text);
        }
        // AX.25 allows eight digipeaters; a longer address field is damaged.
        if (frame.addressEnd != AddressEnd::Whole) return false;

        if (!frame.hasControl) return false;
        const uint8_t c = frame.control;
        appendText(headerLine, " ctl ");
        const ControlName& control = controlNameOf(c);
        Str255& ctl = info.control;
        if (frame.extended) {
            appendExtendedControl(ctl, frame);
        } else {
            appendText(ctl, control.name);
            if (control.digits != Sequence::None) appendChar(ctl, static_cast<char>('0' + (c >> 5)));
            if (control.digits == Sequence::NrNs) appendChar(ctl, static_cast<char>('0' + ((c >> 1) & 7)));
        }

        const bool destinationC = frame.destination.cBit;
        const bool sourceC = frame.source.cBit;
        if (!destinationC && !sourceC) {
            appendText(ctl, " V1");
        } else {
            const bool isCommand = destinationC && !sourceC;
            if (frame.pollFinal())
                appendChar(ctl, isCommand ? '+' : '-');
            else
                appendChar(ctl, isCommand ? 'v' : '^');
        }
        appendText(headerLine, ctl);
        // An unknown control byte of a response with P/F set is just "-",
        // which the line's " - " before the time takes for its own.
        direct = direct && !(ctl.size() > 0 && ctl[0] == '-');

        if (control.pid) {
            if (!frame.hasPid) return false;
            appendText(headerLine, " pid ");
            appendText(headerLine, byteToHex(frame.pid));
            appendChar(headerLine, ' ');
            info.pid = frame.pid;
        }
        if (dama) {
            appendText(headerLine, " [DAMA]");
            // Read back, the blank before the mark stays with a control
            // that has no PID after it.
            if (!control.pid) appendChar(ctl, ' ');
            appendChar(ctl, 'D');
            info.dama = true;
        }
        hasBody = true;
        out.sequence.numbered = frame.isInformation();
        out.sequence.ns = frame.ns();
        out.sequence.modulus = frame.modulus();
        readControlLine(frame, out.controlLine);
    }

    appendText(headerLine, " - ");
    const std::size_t stampAt = headerLine.size();
    appendText(headerLine, stampText(stamp));

    if (direct) {
        info.stamp = headerLine.view().substr(stampAt);
        trimControlRight(info.source);
        trimControlRight(info.destination);
        convertBroadcastPid(info);
        out.infoValid = true;
    } else {
        out.infoValid = parseHeaderLine(headerLine, info);
    }
    out.complete = true;
    out.smack = frame.smack;
    // The body runs to the end of the frame, or of the header room for a
    // SMACK frame; a FlexNet frame has none.
    if (hasBody) out.body = frame.info.slice(0, BodyMax);
    return !frame.smackCheckFailed();
}

bool decodeHeader(ByteReader frame, const LocalTime& stamp, DecodedHeader& out, uint8_t kissPort) {
    Ax25Frame read;
    readAx25Frame(frame, highBitFor(kissPort), read);
    return decodeHeader(read, stamp, out, kissPort);
}

bool parseHeaderLine(const Str255& headerLine, FrameInfo& info) {
    info = FrameInfo{};
    Str255 work = headerLine;
    long damaAt = position(work.view(), "[DAMA]");
    if (damaAt > 0) {
        info.dama = true;
        Str255 cut(work.view().substr(0, static_cast<std::size_t>(damaAt - 1)));
        appendText(cut, work.view().substr(static_cast<std::size_t>(damaAt - 1 + 6)));
        work = cut;
    }
    const std::string_view w = work.view();
    const long to = position(w, " to ");
    const long via = position(w, " via ");
    const long ctl = position(w, " ctl ");
    const long pid = position(w, " pid ");
    const long dash = position(w, " - ");
    if (to < 4) return false;

    // Positions are 1-based; copyText takes 0-based starts.
    const long destinationEnd = via > 0 ? via : ctl;
    info.source = copyText(w, 3, to - 4);
    info.destination = copyText(w, to + 3, destinationEnd - (to + 4));
    trimControlRight(info.source);
    trimControlRight(info.destination);
    if (via > 0) info.via = copyText(w, via + 4, ctl - (via + 5));

    if (pid > 0) {
        auto digitAt = [&](long pos1) -> int {
            return pos1 >= 1 && static_cast<std::size_t>(pos1) <= w.size()
                       ? hexDigitValue(w[static_cast<std::size_t>(pos1 - 1)])
                       : 0;
        };
        info.pid = static_cast<ProtocolCode>(16 * digitAt(pid + 5) + digitAt(pid + 6));
        info.control = copyText(w, ctl + 4, pid - (ctl + 5));
    } else if (dash > 0) {
        info.control = copyText(w, ctl + 4, dash - (ctl + 5));
    } else {
        info.control = copyText(w, ctl + 4, 255);
    }
    if (dash > 0) info.stamp = copyText(w, dash + 2, 255);
    if (info.dama) appendChar(info.control, 'D');
    convertBroadcastPid(info);
    return true;
}

void convertBroadcastPid(FrameInfo& info) {
    if (info.pid == 0xF0 && info.destination == std::string_view("QST-1") &&
        info.control.view().substr(0, 2) == "UI") {
        info.pid = 0xBB;
        appendText(info.control, "-pidConv");
    }
}
