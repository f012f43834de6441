// The lines an APRS record is shown in: the first names the packet and its
// values, converted to metric units; the second, when there is one, holds
// the packet's free text. Texts from the air are drawn as glyphs.
#include <cmath>

#include "decoders/aprs.h"
#include "decoders/aprs_parse.h"
#include "decoders/dumps.h"
#include "util/helpers.h"
#include "util/name_table.h"

namespace {

constexpr std::string_view Mark =
    "\xB0"
    "APRS"
    "\xB0"
    " ";
constexpr std::string_view Unknown = "unbekannt";
constexpr char Degree = '\xF8';

constexpr NameEntry StandardMessages[] = {
    {7,
     "Au\xE1"
     "er Dienst"},
    {6, "Unterwegs"},
    {5, "Im Dienst"},
    {4,
     "R\x81"
     "ckkehr"},
    {3, "Zugesagt"},
    {2, "Besonderes"},
    {1, "Vorrang"},
};

class Writer {
public:
    Writer(const DecoderContext& ctx, const aprs::Field& f) : ctx_(ctx), con_(ctx.con), f_(f) {}

    void own(std::string_view text) { con_.write(text); }
    // Text from the air, read in the charset of received text.
    void air(AprsSpan s) { writeReceivedText(ctx_, f_.view(s)); }
    void air(std::string_view s) { writeReceivedText(ctx_, s); }
    void number(int32_t v) { con_.write(longToText(v).view()); }
    // value / 10^decimals with that many decimals.
    void fixed(long value, int decimals) {
        Str255 t;
        if (value < 0) {
            t.push('-');
            value = -value;
        }
        long scale = 1;
        for (int k = 0; k < decimals; ++k) scale *= 10;
        t.append(longToText(static_cast<int32_t>(value / scale)).view());
        if (decimals > 0) {
            t.push('.');
            Str255 frac = longToText(static_cast<int32_t>(value % scale));
            for (std::size_t k = frac.size(); k < static_cast<std::size_t>(decimals); ++k) t.push('0');
            t.append(frac.view());
        }
        con_.write(t.view());
    }
    void unknown() { own(Unknown); }
    const aprs::Field& field() const { return f_; }

private:
    const DecoderContext& ctx_;
    Console& con_;
    const aprs::Field& f_;
};

// A coordinate as degrees, minutes and hundredths: 49°03.50'N. The digits the
// ambiguity leaves out are blanks.
void writeCoordinate(Writer& w, int32_t value, int degreeDigits, char positive, char negative,
                     uint8_t ambiguity) {
    const long hundredths = std::lround(std::abs(static_cast<double>(value)) / 100.0);
    const long degrees = hundredths / 6000;
    const long minutes = (hundredths % 6000) / 100;
    const long fraction = hundredths % 100;
    Str255 t;
    Str255 d = longToText(static_cast<int32_t>(degrees));
    for (std::size_t k = d.size(); k < static_cast<std::size_t>(degreeDigits); ++k) t.push('0');
    t.append(d.view());
    t.push(Degree);
    char digits[4] = {static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10),
                      static_cast<char>('0' + fraction / 10), static_cast<char>('0' + fraction % 10)};
    for (int k = 0; k < ambiguity && k < 4; ++k) digits[3 - k] = ' ';
    t.push(digits[0]);
    t.push(digits[1]);
    t.push('.');
    t.push(digits[2]);
    t.push(digits[3]);
    t.push('\'');
    t.push(value < 0 ? negative : positive);
    w.own(t.view());
}

void writeTime(Writer& w, const AprsTime& t) {
    if (t.state == AprsField::Absent) return;
    w.own(" Zeit ");
    if (t.state == AprsField::Unknown) {
        w.unknown();
        return;
    }
    auto two = [&](int v) {
        Str255 s;
        s.push(static_cast<char>('0' + v / 10));
        s.push(static_cast<char>('0' + v % 10));
        w.own(s.view());
    };
    if (t.kind == 'm') {
        two(t.day);
        w.own(".");
        two(t.month);
        w.own(". ");
    } else if (t.kind != 'h') {
        two(t.day);
        w.own(". ");
    }
    two(t.hour);
    w.own(":");
    two(t.minute);
    if (t.kind == 'h') {
        w.own(":");
        two(t.second);
    }
    if (t.kind == 'z' || t.kind == 'h')
        w.own(" UTC");
    else if (t.kind == '/')
        w.own(" Ortszeit");
}

void writePosition(Writer& w, const AprsPosition& p) {
    if (p.state == AprsField::Absent) return;
    w.own(" ");
    if (p.state == AprsField::Unknown) {
        w.unknown();
    } else {
        writeCoordinate(w, p.latitude, 2, 'N', 'S', p.ambiguity);
        w.own(" ");
        writeCoordinate(w, p.longitude, 3, 'E', 'W', p.ambiguity);
        if (p.ambiguity > 0) w.own(" (ungenau)");
    }
    if (p.symbolTable == 0 && p.symbolCode == 0) return;
    w.own(" Symbol ");
    const char symbol[2] = {p.symbolTable, p.symbolCode};
    w.air(std::string_view(symbol, p.symbolCode ? 2 : 1));
    const std::string_view name = aprsSymbolName(p.symbolTable, p.symbolCode);
    if (!name.empty()) {
        w.own(" ");
        w.own(name);
    }
}

// "label value unit", the value converted by factor and shown with decimals.
template <class T>
void writeValue(Writer& w, std::string_view label, const AprsValue<T>& v, double factor, double offset,
                int decimals, std::string_view unit) {
    if (v.state == AprsField::Absent) return;
    w.own(label);
    if (!v.valid()) {
        w.unknown();
        return;
    }
    double scaled = (static_cast<double>(v.value) + offset) * factor;
    for (int k = 0; k < decimals; ++k) scaled *= 10.0;
    w.fixed(std::lround(scaled), decimals);
    w.own(unit);
}

constexpr double KnotsToKmh = 1.852;
constexpr double MphToKmh = 1.609344;
constexpr double FeetToMetres = 0.3048;
constexpr double MilesToKm = 1.609344;

void writeCourse(Writer& w, const AprsRecord& r) {
    if (r.course.state == AprsField::Absent && r.speed.state == AprsField::Absent) return;
    writeValue(w, " Kurs ", r.course, 1.0, 0.0, 0, "\xF8");
    writeValue(w, " Geschwindigkeit ", r.speed, KnotsToKmh, 0.0, 0, " km/h");
}

void writePhg(Writer& w, std::string_view label, const AprsPhg& p, bool strength) {
    if (p.state == AprsField::Absent) return;
    w.own(label);
    if (p.state != AprsField::Valid) {
        w.unknown();
        return;
    }
    if (strength) {
        w.own("S");
        w.number(p.power);
    } else {
        w.number(p.power * p.power);
        w.own(" W");
    }
    w.own(", ");
    w.number(static_cast<int32_t>(std::lround((10 << p.height) * FeetToMetres)));
    w.own(" m, ");
    w.number(p.gain);
    w.own(" dB, ");
    if (p.directivity == 0) {
        w.own("rundum");
    } else {
        w.number(p.directivity * 45);
        w.own("\xF8");
    }
}

void writeWeather(Writer& w, const AprsWeather& x) {
    writeValue(w, " Wind ", x.windDirection, 1.0, 0.0, 0, "\xF8");
    writeValue(w, " ", x.windSpeed, MphToKmh, 0.0, 0, " km/h");
    writeValue(w,
               " B\x94"
               "en ",
               x.gust, MphToKmh, 0.0, 0, " km/h");
    writeValue(w, " Temperatur ", x.temperature, 5.0 / 9.0, -32.0, 1,
               "\xF8"
               "C");
    writeValue(w, " Regen 1 h ", x.rainHour, 0.254, 0.0, 1, " mm");
    writeValue(w, " Regen 24 h ", x.rainDay, 0.254, 0.0, 1, " mm");
    writeValue(w, " Regen seit Mitternacht ", x.rainMidnight, 0.254, 0.0, 1, " mm");
    writeValue(w, " Feuchte ", x.humidity, 1.0, 0.0, 0, "%");
    writeValue(w, " Luftdruck ", x.pressure, 0.1, 0.0, 1, " hPa");
    writeValue(w, " Helligkeit ", x.luminosity, 1.0, 0.0, 0, " W/m\xFD");
    writeValue(w, " Schnee ", x.snow, 2.54, 0.0, 0, " cm");
    writeValue(w, " Regenz\x84hler ", x.rainCounter, 1.0, 0.0, 0, "");
}

// Everything a position (of a station, an object or an item) may carry.
void writeLocated(Writer& w, const AprsRecord& r) {
    writeTime(w, r.time);
    writePosition(w, r.position);
    writeCourse(w, r);
    writeValue(w, " Peilung ", r.bearing, 1.0, 0.0, 0, "\xF8");
    writeValue(w, " NRQ ", r.nrq, 1.0, 0.0, 0, "");
    writeValue(w, " H\x94he ", r.altitude, FeetToMetres, 0.0, 0, " m");
    writePhg(w, " PHG ", r.phg, false);
    writePhg(w, " DFS ", r.dfs, true);
    writeValue(w, " Reichweite ", r.range, MilesToKm, 0.0, 0, " km");
    writeWeather(w, r.weather);
}

void writeMicEMessage(Writer& w, const AprsMicE& m) {
    w.own(" Meldung ");
    switch (m.messageKind) {
        case MicEMessageKind::Emergency:
            w.own("Notfall");
            break;
        case MicEMessageKind::Standard:
            w.own(nameOf(StandardMessages, m.message));
            w.own(" (M");
            w.number(7 - m.message);
            w.own(")");
            break;
        case MicEMessageKind::Custom:
            w.own("eigene C");
            w.number(7 - m.message);
            break;
        case MicEMessageKind::Unknown:
            w.unknown();
            break;
    }
    if (!m.manufacturer.empty()) {
        w.own(" Ger\x84t ");
        w.own(m.manufacturer);
    }
}

// What follows the first line's mark: the packet named and its values.
// Returns the label of the second line.
std::string_view writeFirstLine(Writer& w, const AprsRecord& r) {
    const aprs::Field& f = w.field();
    for (int k = 0; k < r.thirdPartyCount; ++k) {
        w.own("Fremdverkehr ");
        w.air(r.thirdParty[k]);
        w.own(": ");
    }
    switch (r.kind) {
        case AprsKind::Position:
            w.own(r.messaging ? "Position (Nachrichten)" : "Position");
            writeLocated(w, r);
            return "Kommentar: ";
        case AprsKind::MicE:
            w.own("Mic-E");
            writeLocated(w, r);
            writeMicEMessage(w, r.micE);
            return "Kommentar: ";
        case AprsKind::Object:
        case AprsKind::Item:
            w.own(r.kind == AprsKind::Object ? "Objekt " : "Item ");
            w.air(r.name);
            if (r.killed) w.own(" gel\x94scht");
            if (r.layout == AprsField::Unknown) w.own(" Zustand unbekannt");
            writeLocated(w, r);
            return "Kommentar: ";
        case AprsKind::Message:
            w.own("Nachricht");
            if (r.layout == AprsField::Unknown) {
                w.own(" ");
                w.unknown();
                return "Text: ";
            }
            w.own(" an ");
            w.air(r.addressee);
            if (!r.messageId.empty()) {
                w.own(" Nr. ");
                w.air(r.messageId);
            }
            if (!r.replyAck.empty()) {
                w.own(" best\x84tigt Nr. ");
                w.air(r.replyAck);
            }
            return "Text: ";
        case AprsKind::Ack:
        case AprsKind::Reject:
            w.own(r.kind == AprsKind::Ack ? "Best\x84tigung an " : "Ablehnung an ");
            w.air(r.addressee);
            w.own(" f\x81r Nr. ");
            if (r.messageId.empty())
                w.unknown();
            else
                w.air(r.messageId);
            return "Text: ";
        case AprsKind::Bulletin:
        case AprsKind::Announcement:
            w.own(r.kind == AprsKind::Bulletin ? "Bulletin " : "Ank\x81ndigung ");
            w.air(f.view(r.group).substr(0, 1));
            if (r.group.length > 1) {
                w.own(" Gruppe ");
                w.air(f.view(r.group).substr(1));
            }
            return "Text: ";
        case AprsKind::TelemetryNames:
        case AprsKind::TelemetryUnits:
        case AprsKind::TelemetryEquations:
        case AprsKind::TelemetryBits: {
            constexpr NameEntry Names[] = {
                {static_cast<int32_t>(AprsKind::TelemetryNames), "Telemetrie-Namen f\x81r "},
                {static_cast<int32_t>(AprsKind::TelemetryUnits), "Telemetrie-Einheiten f\x81r "},
                {static_cast<int32_t>(AprsKind::TelemetryEquations), "Telemetrie-Gleichungen f\x81r "},
                {static_cast<int32_t>(AprsKind::TelemetryBits), "Telemetrie-Bits f\x81r "},
            };
            w.own(nameOf(Names, static_cast<int32_t>(r.kind)));
            w.air(r.addressee);
            return "Liste: ";
        }
        case AprsKind::Status:
            w.own("Status");
            writeTime(w, r.time);
            return "Text: ";
        case AprsKind::Weather:
            w.own("Wetter");
            writeTime(w, r.time);
            writeWeather(w, r.weather);
            return "Station: ";
        case AprsKind::Telemetry: {
            w.own("Telemetrie Nr. ");
            w.air(r.telemetry.sequence);
            if (r.layout == AprsField::Unknown) {
                w.own(" ");
                w.unknown();
                return "Kommentar: ";
            }
            bool first = true;
            for (const AprsValue<double>& v : r.telemetry.analog) {
                if (v.state == AprsField::Absent) continue;
                w.own(first ? " Werte " : " ");
                first = false;
                if (!v.valid()) {
                    w.unknown();
                    continue;
                }
                // Whole values as such, others with up to three decimals.
                long milli = std::lround(v.value * 1000.0);
                int decimals = 3;
                while (decimals > 0 && milli % 10 == 0) {
                    milli /= 10;
                    --decimals;
                }
                w.fixed(milli, decimals);
            }
            if (r.telemetry.bits.state != AprsField::Absent) {
                w.own(" Bits ");
                if (!r.telemetry.bits.valid()) {
                    w.unknown();
                } else {
                    char bits[8];
                    for (int k = 0; k < 8; ++k) bits[k] = (r.telemetry.bits.value >> (7 - k)) & 1 ? '1' : '0';
                    w.own(std::string_view(bits, 8));
                }
            }
            return "Kommentar: ";
        }
        case AprsKind::ThirdParty:
            w.own("Fremdverkehr ");
            if (r.layout == AprsField::Unknown) {
                w.unknown();
                return "Kopf: ";
            }
            w.own("ohne APRS");
            return "Text: ";
        case AprsKind::Capabilities:
            w.own("F\x84higkeiten");
            return "Liste: ";
        case AprsKind::Query:
            w.own("Abfrage ");
            if (r.layout == AprsField::Unknown)
                w.unknown();
            else
                w.air(r.queryType);
            return "Bereich: ";
        case AprsKind::Other:
            break;
    }
    return "";
}

}  // namespace

void writeAprs(const DecoderContext& ctx, ByteReader info, const AprsRecord& r) {
    Console& con = ctx.con;
    const aprs::Field f(info);
    Writer w(ctx, f);
    const uint8_t before = con.attribute();
    if (con.column() != 1) con.endLine();
    con.setAttribute(ctx.settings.Farbe_APRS);
    w.own(Mark);
    std::string_view label = writeFirstLine(w, r);
    if (r.kind == AprsKind::Other) {
        w.own(aprs::dataTypeName(r.dataType));
        label = {};
    }
    // The second line: the free text.
    if (!label.empty() && !r.text.empty()) {
        con.endLine();
        w.own(Mark);
        w.own(label);
        w.air(r.text);
    }
    con.setAttribute(before);
}

void decodeAprs(const DecoderContext& ctx, ByteReader info, std::string_view destination) {
    AprsRecord record;
    if (!parseAprs(info, destination, record)) return;
    writeAprs(ctx, info, record);
}
