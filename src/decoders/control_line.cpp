#include "decoders/control_line.h"

#include <string_view>

#include "decoders/dumps.h"
#include "util/helpers.h"

namespace {

constexpr uint8_t XidFormat = 0x82;
constexpr uint8_t XidGroup = 0x80;

enum XidParameter : uint8_t {
    HdlcOptionalFunctions = 3,
    IFieldLengthReceive = 6,
    WindowSizeReceive = 8,
    AcknowledgeTimer = 9,
    Retries = 10,
};

// A bit of a bit field, numbered from 1 at the lowest bit of the first byte.
bool bitSet(const ByteReader& field, int bit) {
    const std::size_t index = static_cast<std::size_t>((bit - 1) / 8);
    return (field.at(index) >> ((bit - 1) % 8) & 1) != 0;
}

// A number of up to four bytes, most significant first.
int32_t numberOf(ByteReader value) {
    uint32_t n = 0;
    for (std::size_t k = 0; k < value.size() && k < 4; ++k) n = (n << 8) | value.at(k);
    return static_cast<int32_t>(n & 0x7FFF'FFFFu);
}

void readParameter(uint8_t id, const ByteReader& value, XidParameters& x) {
    switch (id) {
        case HdlcOptionalFunctions:
            x.hasFunctions = true;
            x.rej = bitSet(value, 2);
            x.srej = bitSet(value, 3);
            x.modulo8 = bitSet(value, 11);
            x.modulo128 = bitSet(value, 12);
            x.multiSrej = bitSet(value, 22);
            break;
        case IFieldLengthReceive:
            x.iFieldBytes = numberOf(value) / 8;
            break;
        case WindowSizeReceive:
            x.window = numberOf(value);
            break;
        case AcknowledgeTimer:
            x.ackTimerMs = numberOf(value);
            break;
        case Retries:
            x.retries = numberOf(value);
            break;
        default:
            break;
    }
}

constexpr uint8_t SupervisorySrej = 0x0D;

void readFrmr(const ByteReader& info, FrmrFields& f) {
    f.modulo128 = info.size() >= 5;
    f.complete = info.size() >= 3;
    if (f.modulo128) {
        f.rejected = static_cast<uint16_t>(info.at(0) << 8 | info.at(1));
        f.vs = static_cast<uint8_t>(info.at(2) >> 1);
        f.vr = static_cast<uint8_t>(info.at(3) >> 1);
        f.wxyz = static_cast<uint8_t>(info.at(4) & 0x0F);
    } else {
        f.rejected = info.at(0);
        f.vs = static_cast<uint8_t>(info.at(1) >> 1 & 7);
        f.vr = static_cast<uint8_t>(info.at(1) >> 5);
        f.wxyz = static_cast<uint8_t>(info.at(2) & 0x0F);
    }
}

void writeName(Console& con, std::string_view name) {
    con.write("\xB0\xB0");
    con.write(name);
    con.write("\xB0\xB0");
}

// ", " before every field but the first.
struct FieldList {
    Console& con;
    bool first = true;
    void next() {
        con.write(first ? " " : ", ");
        first = false;
    }
};

void writeXid(Console& con, const XidParameters& x) {
    if (!x.wellFormed) {
        con.write(" unbekanntes Format");
        return;
    }
    FieldList fields{con};
    if (x.modulo8 || x.modulo128) {
        fields.next();
        con.write(x.modulo128 ? (x.modulo8 ? "Modulo 8/128" : "Modulo 128") : "Modulo 8");
    }
    if (x.window >= 0) {
        fields.next();
        con.write("Fenster ");
        con.writeNumber(x.window);
    }
    if (x.iFieldBytes >= 0) {
        fields.next();
        con.write("I-Feld ");
        con.writeNumber(x.iFieldBytes);
        con.write(" Bytes");
    }
    if (x.hasFunctions) {
        fields.next();
        if (!x.rej && !x.srej && !x.multiSrej) con.write("ohne REJ");
        bool any = false;
        for (const auto& [set, name] :
             {std::pair{x.rej, "REJ"}, {x.srej, "SREJ"}, {x.multiSrej, "Multi-SREJ"}}) {
            if (!set) continue;
            if (any) con.write(" ");
            con.write(name);
            any = true;
        }
    }
    if (x.ackTimerMs >= 0) {
        fields.next();
        con.write("T1 ");
        con.writeNumber(x.ackTimerMs);
        con.write(" ms");
    }
    if (x.retries >= 0) {
        fields.next();
        con.writeNumber(x.retries);
        con.write(" Wiederholungen");
    }
    if (fields.first) con.write(" ohne Parameter");
    if (x.cut) con.write(" (unvollst\x84ndig)");
}

void writeFrmr(Console& con, const FrmrFields& f) {
    if (!f.complete) {
        con.write(" unvollst\x84ndig");
        return;
    }
    con.write(" Steuerfeld ");
    if (f.modulo128) {
        con.write(wordToHex(f.rejected).view());
    } else {
        con.write(byteToHex(static_cast<uint8_t>(f.rejected)).view());
    }
    con.write(" abgewiesen, V(S) ");
    con.writeNumber(f.vs);
    con.write(", V(R) ");
    con.writeNumber(f.vr);
    const char* separator = ", ";
    for (int bit = 0; bit < 4; ++bit) {
        if (!(f.wxyz >> bit & 1)) continue;
        con.write(separator);
        con.writeChar(static_cast<char>('W' + bit));
        separator = " ";
    }
}

// N(R) of the SREJ, then the further ones of a multi-SREJ information
// field, one a byte (modulo 8 in bits 7-5, modulo 128 in bits 7-1).
void writeSrej(Console& con, const ControlLine& line, ByteReader info) {
    con.write(" N(R) ");
    con.writeNumber(line.nr);
    while (!info.atEnd()) {
        const uint8_t b = info.u8();
        con.write(" ");
        con.writeNumber(line.modulus == 128 ? b >> 1 : b >> 5);
    }
}

}  // namespace

void readXid(ByteReader info, XidParameters& x) {
    x = XidParameters{};
    // An XID frame may come without any information field.
    if (info.atEnd()) {
        x.wellFormed = true;
        return;
    }
    if (info.at(0) != XidFormat || info.at(1) != XidGroup) return;
    x.wellFormed = true;
    info.skip(2);
    const uint16_t groupLength = info.be16();
    ByteReader group = info.take(groupLength);
    x.cut = info.truncated();
    // Every parameter takes at least its identifier and length.
    while (group.has(2)) {
        const uint8_t id = group.u8();
        const uint8_t length = group.u8();
        const ByteReader value = group.take(length);
        if (group.truncated()) {
            x.cut = true;
            break;
        }
        readParameter(id, value, x);
    }
    if (!group.atEnd()) x.cut = true;
}

void readControlLine(const Ax25Frame& f, ControlLine& out) {
    out.kind = ControlLineKind::None;
    if (!f.whole()) return;
    if (f.isSupervisory()) {
        if ((f.control & 0x0F) != SupervisorySrej) return;
        out.kind = ControlLineKind::Srej;
        out.nr = f.nr();
        out.modulus = f.modulus();
        return;
    }
    if (f.isInformation()) return;
    switch (f.control & 0xEF) {
        case UFrame::Sabme:
            out.kind = ControlLineKind::Sabme;
            break;
        case UFrame::Xid:
            out.kind = ControlLineKind::Xid;
            readXid(f.info, out.xid);
            break;
        case UFrame::Test:
            out.kind = ControlLineKind::Test;
            break;
        case UFrame::Frmr:
            out.kind = ControlLineKind::Frmr;
            readFrmr(f.info, out.frmr);
            break;
        default:
            break;
    }
}

void writeControlLine(const DecoderContext& dc, const ControlLine& line, ByteReader info) {
    Console& con = dc.con;
    switch (line.kind) {
        case ControlLineKind::None:
            return;
        case ControlLineKind::Sabme:
            writeName(con, "SABME");
            con.write(" Verbindungsaufbau mit Modulo 128");
            return;
        case ControlLineKind::Xid:
            writeName(con, "XID");
            writeXid(con, line.xid);
            return;
        case ControlLineKind::Test:
            writeName(con, "TEST");
            if (info.atEnd()) return;
            con.write(" ");
            textDump(dc, info, false);
            return;
        case ControlLineKind::Srej:
            writeName(con, "SREJ");
            writeSrej(con, line, info);
            return;
        case ControlLineKind::Frmr:
            writeName(con, "FRMR");
            writeFrmr(con, line.frmr);
            return;
    }
}
