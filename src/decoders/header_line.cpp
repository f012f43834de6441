#include "decoders/header_line.h"

#include <string_view>

#include "util/byte_reader.h"
#include "util/crc.h"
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

constexpr int MaxDigipeaters = 8;

// The header line of a FlexNet frame (bit 0 of the fifth destination byte set).
constexpr std::string_view FlexNetHeader = "fm flxcom to test ctl ... pid ... ";

// Six callsign bytes shifted right, filler blanks dropped, "-SSID" unless 0.
struct Callsign {
    Str255 text;
    bool blank = false;  // the six characters were all blanks
};

// The address is a 7-byte view.
Callsign callsignOf(ByteReader address) {
    char call[6];
    for (char& c : call) c = static_cast<char>(address.u8() >> 1);
    Callsign out{Str255(std::string_view(call, 6))};
    trimRight(out.text);
    out.blank = out.text.empty();
    uint8_t ssid = static_cast<uint8_t>((address.u8() >> 1) & 0x0F);
    if (ssid != 0) {
        appendChar(out.text, '-');
        appendText(out.text, wordToText(ssid));
    }
    return out;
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
    return !call.blank && call.text.view().find_first_of(" [") == std::string_view::npos;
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
bool decodeHeader(ByteReader frame, const LocalTime& stamp, DecodedHeader& out, uint8_t kissPort) {
    Str255& headerLine = out.line;
    FrameInfo& info = out.info;
    headerLine = "fm ";
    out.body = ByteReader();
    out.complete = false;
    out.smack = false;
    out.infoValid = false;
    info = FrameInfo{};
    bool direct = false;  // info filled while the line is built
    const std::size_t total = frame.size();
    if (total == 0) return false;
    const uint8_t command = frame.at(0);
    const uint8_t data = static_cast<uint8_t>((kissPort & 0x0F) << 4);
    const bool smack = kissPort < 8 && command == (data | 0x80);
    if (command != data && !smack) return false;

    const ByteReader header = frame.slice(0, smack ? (total >= 2 ? total - 2 : 0) : total);
    std::size_t bodyStart = 0;
    bool hasBody = false;

    if (!header.contains(5)) return false;
    if (header.at(5) & 0x01) {
        headerLine = FlexNetHeader;
    } else {
        if (!header.contains(1, 14)) return false;
        const Callsign source = callsignOf(header.slice(8, 7));
        appendCallsign(headerLine, source);
        const bool dama = (header.at(14) & 0x60) == 0x40;
        appendText(headerLine, " to ");
        const Callsign destination = callsignOf(header.slice(1, 7));
        appendCallsign(headerLine, destination);
        info.source = source.text;
        info.destination = destination.text;
        direct = readsBack(source) && readsBack(destination);

        std::size_t e = 14;
        bool firstDigipeater = true;
        int digipeaters = 0;
        while ((header.at(e) & 0x01) == 0 && e < total) {
            if (!header.contains(e + 1, 7)) return false;
            // AX.25 allows eight digipeaters; a longer address field is damaged.
            if (++digipeaters > MaxDigipeaters) return false;
            appendText(headerLine, firstDigipeater ? " via " : ",");
            if (!firstDigipeater) appendChar(info.via, ',');
            firstDigipeater = false;
            const Callsign digipeater = callsignOf(header.slice(e + 1, 7));
            direct = direct && readsBack(digipeater);
            appendCallsign(headerLine, digipeater);
            appendText(info.via, digipeater.text);
            e += 7;
        }

        if (!header.contains(e + 1)) return false;
        const uint8_t c = header.at(e + 1);
        appendText(headerLine, " ctl ");
        const ControlName& control = controlNameOf(c);
        Str255& ctl = info.control;
        appendText(ctl, control.name);
        if (control.digits != Sequence::None) appendChar(ctl, static_cast<char>('0' + (c >> 5)));
        if (control.digits == Sequence::NrNs) appendChar(ctl, static_cast<char>('0' + ((c >> 1) & 7)));

        const bool destinationC = header.at(7) & 0x80;
        const bool sourceC = header.at(14) & 0x80;
        if (!destinationC && !sourceC) {
            appendText(ctl, " V1");
        } else {
            const bool isCommand = destinationC && !sourceC;
            if (c & 0x10)
                appendChar(ctl, isCommand ? '+' : '-');
            else
                appendChar(ctl, isCommand ? 'v' : '^');
        }
        appendText(headerLine, ctl);
        // An unknown control byte of a response with P/F set is just "-",
        // which the line's " - " before the time takes for its own.
        direct = direct && !(ctl.size() > 0 && ctl[0] == '-');

        if (control.pid) {
            if (!header.contains(e + 2)) return false;
            const uint8_t pid = header.at(e + 2);
            appendText(headerLine, " pid ");
            appendText(headerLine, byteToHex(pid));
            appendChar(headerLine, ' ');
            info.pid = pid;
            bodyStart = e + 3;
        } else {
            bodyStart = e + 2;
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
    }

    appendText(headerLine, " - ");
    const std::size_t stampAt = headerLine.size();
    appendText(headerLine, dateText(stamp));
    appendChar(headerLine, ' ');
    appendText(headerLine, clockText(stamp, 0));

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
    out.smack = smack;
    // The body runs to the end of the frame, or of the header room for a
    // SMACK frame; a FlexNet frame has none.
    if (hasBody) out.body = header.slice(bodyStart, BodyMax);

    if (smack) return crcArc(0, frame.data(), static_cast<uint16_t>(total)) == 0;
    return true;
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
