#include "decoders/ax25_raw.h"

#include <array>
#include <cstring>

#include "util/crc.h"
#include "util/name_table.h"

namespace {

constexpr std::size_t AddressSize = 7;

// The characters of a callsign: letters A-Z and digits, by the 7-bit
// character an address byte shifts back to.
constexpr std::array<bool, 128> CallsignCharacters = [] {
    std::array<bool, 128> t{};
    for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    return t;
}();

// Control fields by their bits: S frames by the low four, U frames without P/F.
constexpr NameEntry SupervisoryNames[] = {{0x01, "RR"}, {0x05, "RNR"}, {0x09, "REJ"}, {0x0D, "SREJ"}};
constexpr NameEntry UnnumberedNames[] = {
    {0x03, "UI"},   {0x0F, "DM"},    {0x2F, "SABM"}, {0x43, "DISC"}, {0x63, "UA"},
    {0x87, "FRMR"}, {0x6F, "SABME"}, {0xAF, "XID"},  {0xE3, "TEST"},
};

constexpr NameEntry DamageTexts[] = {
    {static_cast<int32_t>(FrameDamage::Empty), "leerer Rahmen"},
    {static_cast<int32_t>(FrameDamage::AddressCut), "Adressfeld unvollst\xC3\xA4ndig"},
    {static_cast<int32_t>(FrameDamage::TooManyDigipeaters), "mehr als acht Digipeater"},
    {static_cast<int32_t>(FrameDamage::BadCallsign), "ung\xC3\xBCltiges Rufzeichen"},
    {static_cast<int32_t>(FrameDamage::ControlMissing), "Steuerfeld fehlt"},
    {static_cast<int32_t>(FrameDamage::PidMissing), "PID fehlt"},
    {static_cast<int32_t>(FrameDamage::SmackCrc),
     "SMACK-Pr\xC3\xBC"
     "fsumme falsch"},
};
constexpr NameEntry DamageCodes[] = {
    {static_cast<int32_t>(FrameDamage::Empty), "empty"},
    {static_cast<int32_t>(FrameDamage::AddressCut), "address_cut"},
    {static_cast<int32_t>(FrameDamage::TooManyDigipeaters), "too_many_digipeaters"},
    {static_cast<int32_t>(FrameDamage::BadCallsign), "bad_callsign"},
    {static_cast<int32_t>(FrameDamage::ControlMissing), "control_missing"},
    {static_cast<int32_t>(FrameDamage::PidMissing), "pid_missing"},
    {static_cast<int32_t>(FrameDamage::SmackCrc), "smack_crc"},
};

}  // namespace

void readAddressField(ByteReader& cursor, Ax25Address& a) {
    const ByteReader field = cursor.take(AddressSize);
    // A field cut short is read from a copy, its missing bytes 0.
    uint8_t cut[AddressSize] = {};
    const uint8_t* b = field.data();
    if (field.size() < AddressSize) {
        for (std::size_t k = 0; k < field.size(); ++k) cut[k] = field.at(k);
        b = cut;
    }
    // The six character bytes four and two at a time, in whatever byte
    // order the machine has: whether any has bit 0 set, and each shifted back
    // by one bit (the bit that moves in from the next byte is masked off).
    uint32_t head = 0;
    uint16_t tail = 0;
    std::memcpy(&head, b, 4);
    std::memcpy(&tail, b + 4, 2);
    const bool endMarkInside = ((head & 0x0101'0101u) | (tail & 0x0101u)) != 0;
    head = (head >> 1) & 0x7F7F'7F7Fu;
    tail = static_cast<uint16_t>((tail >> 1) & 0x7F7Fu);
    std::memcpy(a.call, &head, 4);
    std::memcpy(a.call + 4, &tail, 2);
    std::size_t length = 6;
    while (length > 0 && a.call[length - 1] == ' ') --length;
    a.callLength = static_cast<uint8_t>(length);
    // Blanks only at the end: every character before them is a letter or a digit.
    bool valid = length > 0 && !endMarkInside;
    for (std::size_t k = 0; k < length; ++k) valid &= CallsignCharacters[static_cast<uint8_t>(a.call[k])];
    const uint8_t ssid = b[6];
    a.ssid = static_cast<uint8_t>((ssid >> 1) & 0x0F);
    a.cBit = (ssid & 0x80) != 0;
    a.extension = (ssid & 0x01) != 0;
    a.reserved = static_cast<uint8_t>(ssid & 0x60);
    a.valid = valid;
}

std::size_t Ax25Address::text(char* out) const {
    // All six characters copied at once (out has room for nine); those
    // after the callsign's length are overwritten or not counted.
    std::memcpy(out, call, sizeof call);
    std::size_t n = callLength;
    if (ssid != 0) {
        out[n++] = '-';
        if (ssid >= 10) out[n++] = '1';
        out[n++] = static_cast<char>('0' + ssid % 10);
    }
    return n;
}

std::string_view Ax25Frame::controlName() const {
    if (!hasControl) return "";
    if (isInformation()) return "I";
    if (isSupervisory()) return nameOf(SupervisoryNames, control & 0x0F, "S?");
    return nameOf(UnnumberedNames, control & 0xEF, "U?");
}

CommandResponse Ax25Frame::commandResponse() const {
    if (destination.cBit && !source.cBit) return CommandResponse::Command;
    if (!destination.cBit && source.cBit) return CommandResponse::Response;
    return CommandResponse::Version1;
}

namespace {

// The KISS command byte, and the room after it: for a SMACK frame without
// its two check bytes, which are tested over the whole frame as received,
// command byte included.
bool smackCheckMatches(const ByteReader& kiss) {
    return kiss.size() >= 3 && kiss.size() <= 0xFFFF &&
           crcArc(0, kiss.data(), static_cast<uint16_t>(kiss.size())) == 0;
}

ByteReader readKiss(ByteReader& kiss, KissHighBit high, Ax25Frame& f) {
    const uint8_t command = kiss.u8();
    if (high == KissHighBit::SmackWhenChecked)
        high = (command & 0x8F) == 0x80 && smackCheckMatches(kiss) ? KissHighBit::Smack : KissHighBit::Port;
    const KissCommandByte k = readKissCommandByte(command, high);
    f.port = k.port;
    f.kissCommand = k.command;
    f.smack = k.smack;
    f.kind = k.command == 0 ? FrameKind::Data : FrameKind::KissCommand;
    std::size_t room = kiss.remaining();
    if (f.smack) {
        room = room >= 2 ? room - 2 : 0;
        if (!smackCheckMatches(kiss)) f.damage = FrameDamage::SmackCrc;
    }
    f.length = room;
    f.ax25 = kiss.take(room);
    return f.ax25;
}

void fail(Ax25Frame& f, FrameDamage d) {
    if (f.damage == FrameDamage::None) f.damage = d;
}

// Destination, source and the digipeaters up to the address with the end
// mark. The end mark of the destination ends the field for the line formats
// (a damage); the reading goes on at the source all the same.
void readAddresses(ByteReader& r, Ax25Frame& f) {
    f.flexNet = (r.at(4) & 0x01) != 0;
    if (!r.has(2 * AddressSize)) return fail(f, FrameDamage::AddressCut);
    f.hasAddresses = true;
    readAddressField(r, f.destination);
    readAddressField(r, f.source);
    if (!f.destination.valid) fail(f, FrameDamage::BadCallsign);
    if (f.destination.extension) fail(f, FrameDamage::AddressCut);
    if (!f.source.valid) fail(f, FrameDamage::BadCallsign);
    f.addressEnd = AddressEnd::Whole;
    for (bool last = f.source.extension; !last;) {
        if (!r.has(AddressSize)) {
            if (f.addressEnd == AddressEnd::Whole) f.addressEnd = AddressEnd::Cut;
            return fail(f, FrameDamage::AddressCut);
        }
        // Past the eighth the reading goes on to the end of the address field.
        Ax25Address beyond;
        const bool kept = f.digipeaterCount < MaxDigipeaters;
        Ax25Address& digipeater = kept ? f.digipeaters[f.digipeaterCount] : beyond;
        readAddressField(r, digipeater);
        last = digipeater.extension;
        if (!digipeater.valid) fail(f, FrameDamage::BadCallsign);
        if (!kept) {
            f.addressEnd = AddressEnd::TooManyDigipeaters;
            fail(f, FrameDamage::TooManyDigipeaters);
            continue;
        }
        ++f.digipeaterCount;
    }
}

// The control field after the address field and, for I and UI frames, the
// PID after it; the information field is the rest.
void readControl(ByteReader& r, Ax25Frame& f) {
    if (r.atEnd()) return fail(f, FrameDamage::ControlMissing);
    f.hasControl = true;
    f.control = r.u8();
    f.afterControl = r.slice(r.pos(), r.remaining());
    if (f.expectsPid()) {
        if (r.atEnd()) return fail(f, FrameDamage::PidMissing);
        f.hasPid = true;
        f.pid = r.u8();
    }
    f.info = r.rest();
}

}  // namespace

void readAx25Frame(ByteReader kiss, KissHighBit high, Ax25Frame& f) {
    f = Ax25Frame{};
    f.bytes = kiss;
    if (kiss.atEnd()) {
        f.damage = FrameDamage::Empty;
        return;
    }
    ByteReader r = readKiss(kiss, high, f);
    if (f.kind == FrameKind::KissCommand) {
        f.info = r;
        return;
    }
    readAddresses(r, f);
    if (f.hasAddresses && f.addressEnd != AddressEnd::Cut) readControl(r, f);
}

bool readExtendedControl(Ax25Frame& f) {
    if (!f.whole() || !(f.isInformation() || f.isSupervisory())) return false;
    ByteReader r = f.afterControl;
    if (!r.has(f.isInformation() ? 2 : 1)) return false;
    f.extended = true;
    f.control2 = r.u8();
    if (f.isInformation()) f.pid = r.u8();
    f.info = r.rest();
    return true;
}

std::string_view damageText(FrameDamage d) { return nameOf(DamageTexts, static_cast<int32_t>(d)); }
std::string_view damageCode(FrameDamage d) { return nameOf(DamageCodes, static_cast<int32_t>(d)); }

std::size_t isoTime(const LocalTime& t, int utcOffsetMinutes, char* out) {
    std::size_t n = 0;
    auto digits = [&](int v, int width) {
        if (v < 0) v = 0;
        for (int k = width - 1; k >= 0; --k) {
            out[n + static_cast<std::size_t>(k)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        n += static_cast<std::size_t>(width);
    };
    digits(t.year, 4);
    out[n++] = '-';
    digits(t.month, 2);
    out[n++] = '-';
    digits(t.day, 2);
    out[n++] = 'T';
    digits(t.hour, 2);
    out[n++] = ':';
    digits(t.minute, 2);
    out[n++] = ':';
    digits(t.second, 2);
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    out[n++] = utcOffsetMinutes < 0 ? '-' : '+';
    digits(offset / 60 % 100, 2);
    out[n++] = ':';
    digits(offset % 60, 2);
    return n;
}
