// APRS packets by their data type identifier: positions plain and
// compressed with their data extensions, objects, items, messages and
// bulletins, status, telemetry, third-party traffic, capabilities and
// queries. Mic-E and weather have files of their own.
#include "decoders/aprs.h"

#include <cmath>

#include "decoders/aprs_parse.h"
#include "util/name_table.h"

namespace aprs {

bool Field::startsWith(std::size_t i, std::string_view s) const {
    if (!has(i, s.size())) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (at(i + k) != s[k]) return false;
    return true;
}

bool Field::number(std::size_t i, std::size_t n, int32_t& value) const {
    if (n == 0 || !has(i, n)) return false;
    int32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!digit(i + k)) return false;
        v = v * 10 + (at(i + k) - '0');
    }
    value = v;
    return true;
}

std::size_t Field::find(char c, std::size_t from, std::size_t to) const {
    if (to > size()) to = size();
    for (std::size_t k = from; k < to; ++k)
        if (at(k) == c) return k;
    return npos;
}

AprsSpan Field::span(std::size_t from, std::size_t to) const {
    if (to > size()) to = size();
    if (from > to) from = to;
    return AprsSpan{static_cast<uint16_t>(from), static_cast<uint16_t>(to - from)};
}

AprsSpan Field::trimmedRight(AprsSpan s) const {
    while (s.length > 0 && at(s.offset + s.length - 1u) == ' ') --s.length;
    return s;
}

std::string_view Field::view(AprsSpan s) const {
    ByteReader part = info_.slice(s.offset, s.length);
    return std::string_view(reinterpret_cast<const char*>(part.data()), part.size());
}

AprsTime parseTime(const Field& f, std::size_t i) {
    AprsTime t;
    if (!f.has(i)) return t;
    t.state = AprsField::Unknown;
    int32_t a = 0, b = 0, c = 0;
    if (!f.number(i, 2, a) || !f.number(i + 2, 2, b) || !f.number(i + 4, 2, c)) return t;
    const char kind = f.at(i + 6);
    if (kind == 'z' || kind == '/') {
        if (a < 1 || a > 31 || b > 23 || c > 59) return t;
        t.day = static_cast<uint8_t>(a);
        t.hour = static_cast<uint8_t>(b);
        t.minute = static_cast<uint8_t>(c);
    } else if (kind == 'h') {
        if (a > 23 || b > 59 || c > 59) return t;
        t.hour = static_cast<uint8_t>(a);
        t.minute = static_cast<uint8_t>(b);
        t.second = static_cast<uint8_t>(c);
    } else {
        return t;
    }
    t.kind = kind;
    t.state = AprsField::Valid;
    return t;
}

namespace {

constexpr std::size_t PlainSize = 19;
constexpr std::size_t CompressedSize = 13;

// A data type identifier and what the line calls it.
constexpr NameEntry DataTypes[] = {
    {'!', "Position"},
    {'=', "Position"},
    {'/', "Position"},
    {'@', "Position"},
    {'`', "Mic-E"},
    {'\'', "Mic-E"},
    {0x1C, "Mic-E"},
    {0x1D, "Mic-E"},
    {';', "Objekt"},
    {')', "Item"},
    {':', "Nachricht"},
    {'>', "Status"},
    {'_', "Wetter"},
    {'T', "Telemetrie"},
    {'}', "Fremdverkehr"},
    {'<', "F\x84higkeiten"},
    {'?', "Abfrage"},
    {'$', "NMEA-Daten"},
    {'#', "Wetterstation Peet Bros"},
    {'*', "Wetterstation Peet Bros"},
    {'%', "Agrelo-Peilung"},
    {'&', "reserviert"},
    {'[', "Locator"},
    {'{', "Benutzerformat"},
    {',', "Testdaten"},
};

bool isDataType(const Field& f, std::size_t i) {
    if (!f.has(i)) return false;
    const char c = f.at(i);
    if (c == 'T') return f.at(i + 1) == '#';
    return !nameOf(DataTypes, static_cast<uint8_t>(c)).empty();
}

bool base91(char c) { return c >= '!' && c <= '|'; }

// Minutes and hundredths of a plain coordinate: "MM.hh" at i, blanks allowed
// from the right as far as the ambiguity goes. 1/100 minutes, or -1.
int32_t minutesAt(const Field& f, std::size_t i, uint8_t& blanks) {
    const std::size_t digitAt[4] = {i, i + 1, i + 3, i + 4};
    if (f.at(i + 2) != '.') return -1;
    int32_t v = 0;
    blanks = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = f.at(digitAt[k]);
        if (c == ' ') {
            ++blanks;
            v *= 10;
            continue;
        }
        if (blanks > 0 || c < '0' || c > '9') return -1;  // a digit after a blank
        v = v * 10 + (c - '0');
    }
    // Blanks count from the right: "49 3.50" is no ambiguity.
    return v;
}

// One coordinate of an uncompressed position at i: `digits` degree digits,
// the minutes with two decimals (blanks for ambiguity), then the hemisphere
// letter, positive or negative; in 1/10 000 of a minute.
bool plainCoordinate(const Field& f, std::size_t i, std::size_t digits, int32_t maxDegrees, char positive,
                     char negative, int32_t& value, uint8_t& ambiguity) {
    int32_t degrees = 0;
    if (!f.number(i, digits, degrees)) return false;
    const int32_t minutes = minutesAt(f, i + digits, ambiguity);
    if (minutes < 0 || minutes >= 6000 || degrees > maxDegrees) return false;
    const int32_t v = (degrees * 6000 + minutes) * 100;
    if (v > maxDegrees * 600000) return false;
    const char hemisphere = f.at(i + digits + 5);
    if (hemisphere == positive)
        value = v;
    else if (hemisphere == negative)
        value = -v;
    else
        return false;
    return true;
}

bool plainLatitude(const Field& f, std::size_t i, int32_t& value, uint8_t& ambiguity) {
    return plainCoordinate(f, i, 2, 90, 'N', 'S', value, ambiguity);
}

bool plainLongitude(const Field& f, std::size_t i, int32_t& value) {
    uint8_t blanks = 0;  // the latitude says how ambiguous the position is
    return plainCoordinate(f, i, 3, 180, 'E', 'W', value, blanks);
}

int32_t base91At(const Field& f, std::size_t i, std::size_t n, bool& ok) {
    int32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const char c = f.at(i + k);
        if (!base91(c)) ok = false;
        v = v * 91 + (c - 33);
    }
    return v;
}

std::size_t parseCompressed(const Field& f, std::size_t i, AprsRecord& r) {
    AprsPosition& p = r.position;
    p.compressed = true;
    p.state = AprsField::Unknown;
    char table = f.at(i);
    if (table >= 'a' && table <= 'j') table = static_cast<char>('0' + (table - 'a'));
    p.symbolTable = table;
    if (!f.has(i, CompressedSize)) {
        if (f.has(i + 9)) p.symbolCode = f.at(i + 9);
        return f.size();
    }
    p.symbolCode = f.at(i + 9);
    bool ok = true;
    const int32_t y = base91At(f, i + 1, 4, ok);
    const int32_t x = base91At(f, i + 5, 4, ok);
    if (ok) {
        const double latitude = 90.0 - y / 380926.0;
        const double longitude = -180.0 + x / 190463.0;
        if (latitude >= -90.0 && longitude <= 180.0) {
            p.latitude = static_cast<int32_t>(std::lround(latitude * 600000.0));
            p.longitude = static_cast<int32_t>(std::lround(longitude * 600000.0));
            p.state = AprsField::Valid;
        }
    }
    const char c = f.at(i + 10);
    const char s = f.at(i + 11);
    const char t = f.at(i + 12);
    if (c != ' ') {
        if (!base91(t) || !base91(s) || !(base91(c) || c == '{' || c == '}')) {
            r.course.unknown();
        } else if (((t - 33) & 0x18) == 0x10) {
            // From a GGA sentence: cs is the altitude.
            const double feet = std::pow(1.002, (c - 33) * 91 + (s - 33));
            r.altitude.set(static_cast<int32_t>(std::lround(feet)));
        } else if (c == '{') {
            r.range.set(2.0 * std::pow(1.08, s - 33));
        } else if (c <= 'z') {
            r.course.set(static_cast<int16_t>((c - 33) * 4));
            r.speed.set(static_cast<int16_t>(std::lround(std::pow(1.08, s - 33) - 1.0)));
        } else {
            r.course.unknown();
        }
    }
    return i + CompressedSize;
}

// Three digits, or "..."/"   " for a value not known (absent).
template <class T>
void threeDigits(const Field& f, std::size_t i, AprsValue<T>& v) {
    int32_t n = 0;
    if (f.number(i, 3, n)) {
        v.set(static_cast<T>(n));
    } else if (!(f.startsWith(i, "...") || f.startsWith(i, "   "))) {
        v.unknown();
    }
}

bool fourDigits(const Field& f, std::size_t i, AprsPhg& phg) {
    phg.state = AprsField::Unknown;
    for (std::size_t k = 0; k < 4; ++k)
        if (!f.digit(i + k)) return false;
    phg.power = static_cast<uint8_t>(f.at(i) - '0');
    phg.height = static_cast<uint8_t>(f.at(i + 1) - '0');
    phg.gain = static_cast<uint8_t>(f.at(i + 2) - '0');
    phg.directivity = static_cast<uint8_t>(f.at(i + 3) - '0');
    phg.state = AprsField::Valid;
    return true;
}

bool courseSpeedShape(const Field& f, std::size_t i) {
    if (!f.has(i, 7) || f.at(i + 3) != '/') return false;
    for (std::size_t k : {0u, 1u, 2u, 4u, 5u, 6u}) {
        const char c = f.at(i + k);
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' ')) return false;
    }
    return true;
}

}  // namespace

std::string_view dataTypeName(char type) { return nameOf(DataTypes, static_cast<uint8_t>(type), "APRS"); }

std::size_t parsePosition(const Field& f, std::size_t i, AprsRecord& r) {
    const char first = f.at(i);
    if (first == '/' || first == '\\' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'j'))
        return parseCompressed(f, i, r);
    AprsPosition& p = r.position;
    p.state = AprsField::Unknown;
    if (f.has(i + 8)) p.symbolTable = f.at(i + 8);
    if (f.has(i + 18)) p.symbolCode = f.at(i + 18);
    if (!f.has(i, PlainSize)) return f.size();
    int32_t latitude = 0, longitude = 0;
    uint8_t ambiguity = 0;
    if (plainLatitude(f, i, latitude, ambiguity) && plainLongitude(f, i + 9, longitude)) {
        p.latitude = latitude;
        p.longitude = longitude;
        p.ambiguity = ambiguity;
        p.state = AprsField::Valid;
    }
    return i + PlainSize;
}

std::size_t parseExtension(const Field& f, std::size_t i, AprsRecord& r) {
    if (courseSpeedShape(f, i)) {
        if (r.position.symbolCode == '_') {
            threeDigits(f, i, r.weather.windDirection);
            threeDigits(f, i + 4, r.weather.windSpeed);
            r.weather.present = true;
            return i + 7;
        }
        threeDigits(f, i, r.course);
        threeDigits(f, i + 4, r.speed);
        i += 7;
        // A direction finding report adds /BRG/NRQ.
        if (f.at(i) == '/' && courseSpeedShape(f, i + 1)) {
            threeDigits(f, i + 1, r.bearing);
            threeDigits(f, i + 5, r.nrq);
            i += 8;
        }
        return i;
    }
    if (f.startsWith(i, "PHG")) {
        fourDigits(f, i + 3, r.phg);
        return f.has(i, 7) ? i + 7 : f.size();
    }
    if (f.startsWith(i, "DFS")) {
        fourDigits(f, i + 3, r.dfs);
        return f.has(i, 7) ? i + 7 : f.size();
    }
    if (f.startsWith(i, "RNG")) {
        int32_t miles = 0;
        if (f.number(i + 3, 4, miles))
            r.range.set(miles);
        else
            r.range.unknown();
        return f.has(i, 7) ? i + 7 : f.size();
    }
    return i;
}

void parseComment(const Field& f, std::size_t i, AprsRecord& r) {
    const std::size_t end = f.size();
    if (r.position.symbolCode == '_') {
        // A weather station: the fields, then its software and unit letters.
        i = parseWeatherFields(f, i, r.weather, true);
        r.text = f.span(i, end);
        return;
    }
    r.text = f.span(i, end);
    for (std::size_t k = i; k + 3 <= end; ++k) {
        if (!f.startsWith(k, "/A=")) continue;
        int32_t feet = 0;
        if (f.number(k + 3, 6, feet))
            r.altitude.set(feet);
        else if (f.at(k + 3) == '-' && f.number(k + 4, 5, feet))
            r.altitude.set(-feet);
        else
            r.altitude.unknown();
        break;
    }
}

namespace {

void parsePositionPacket(const Field& f, std::size_t start, AprsRecord& r) {
    const char type = f.at(start);
    std::size_t i = start + 1;
    r.messaging = type == '=' || type == '@';
    if (type == '/' || type == '@') {
        r.time = parseTime(f, i);
        i += 7;
    }
    i = parsePosition(f, i, r);
    if (!r.position.compressed) i = parseExtension(f, i, r);
    if (i < f.size()) parseComment(f, i, r);
}

void parseObject(const Field& f, std::size_t start, AprsRecord& r, AprsField& layout) {
    r.kind = AprsKind::Object;
    r.name = f.trimmedRight(f.span(start + 1, start + 10));
    const char state = f.at(start + 10);
    r.killed = state == '_';
    if (!f.has(start + 10)) {
        r.position.state = AprsField::Unknown;
        layout = AprsField::Unknown;
        return;
    }
    // Neither live ('*') nor killed ('_'): the rest is read all the same.
    if (state != '*' && state != '_') layout = AprsField::Unknown;
    r.time = parseTime(f, start + 11);
    std::size_t i = start + 18;
    if (!f.has(i)) {
        if (r.time.state == AprsField::Absent) r.time.state = AprsField::Unknown;
        return;
    }
    i = parsePosition(f, i, r);
    if (!r.position.compressed) i = parseExtension(f, i, r);
    if (i < f.size()) parseComment(f, i, r);
}

void parseItem(const Field& f, std::size_t start, AprsRecord& r) {
    r.kind = AprsKind::Item;
    // The name has 3 to 9 characters and ends at the first '!' or '_'.
    std::size_t mark = Field::npos;
    for (std::size_t k = start + 1; k <= start + 10 && k < f.size(); ++k) {
        if (f.at(k) == '!' || f.at(k) == '_') {
            mark = k;
            break;
        }
    }
    if (mark == Field::npos || mark < start + 4) {
        r.name = f.span(start + 1, start + 10);
        r.position.state = AprsField::Unknown;
        return;
    }
    r.name = f.span(start + 1, mark);
    r.killed = f.at(mark) == '_';
    std::size_t i = mark + 1;
    if (!f.has(i)) {
        r.position.state = AprsField::Unknown;
        return;
    }
    i = parsePosition(f, i, r);
    if (!r.position.compressed) i = parseExtension(f, i, r);
    if (i < f.size()) parseComment(f, i, r);
}

struct Keyword {
    std::string_view text;
    AprsKind kind;
};
constexpr Keyword TelemetryKeywords[] = {
    {"PARM.", AprsKind::TelemetryNames},
    {"UNIT.", AprsKind::TelemetryUnits},
    {"EQNS.", AprsKind::TelemetryEquations},
    {"BITS.", AprsKind::TelemetryBits},
};

// A message number, without the blanks or line end some stations put after
// it; a reply-ack after "}" is split off.
void setMessageNumber(const Field& f, AprsSpan id, AprsRecord& r) {
    while (id.length > 0 && static_cast<uint8_t>(f.at(id.offset + id.length - 1u)) <= ' ') --id.length;
    const std::size_t close = f.find('}', id.offset, id.offset + id.length);
    if (close != Field::npos) {
        r.replyAck = f.span(close + 1, id.offset + id.length);
        id.length = static_cast<uint16_t>(close - id.offset);
    }
    r.messageId = id;
}

void parseMessage(const Field& f, std::size_t start, AprsRecord& r, AprsField& layout) {
    r.kind = AprsKind::Message;
    const std::size_t end = f.size();
    const std::size_t textAt = start + 11;
    if (!f.has(start + 10) || f.at(start + 10) != ':') {
        layout = AprsField::Unknown;
        r.text = f.span(start + 1, end);
        return;
    }
    r.addressee = f.trimmedRight(f.span(start + 1, start + 10));
    if (f.startsWith(start + 1, "BLN") && f.at(start + 4) != ' ') {
        const char which = f.at(start + 4);
        r.kind = which >= '0' && which <= '9' ? AprsKind::Bulletin : AprsKind::Announcement;
        r.group = f.trimmedRight(f.span(start + 4, start + 10));
        r.text = f.span(textAt, end);
        return;
    }
    for (const Keyword& k : TelemetryKeywords) {
        if (f.startsWith(textAt, k.text)) {
            r.kind = k.kind;
            r.text = f.span(textAt + k.text.size(), end);
            return;
        }
    }
    if (f.startsWith(textAt, "ack") || f.startsWith(textAt, "rej")) {
        r.kind = f.at(textAt) == 'a' ? AprsKind::Ack : AprsKind::Reject;
        setMessageNumber(f, f.span(textAt + 3, end), r);
        if (r.messageId.empty()) layout = AprsField::Unknown;
        return;
    }
    const std::size_t brace = f.find('{', textAt, end);
    if (brace == Field::npos) {
        r.text = f.span(textAt, end);
        return;
    }
    r.text = f.span(textAt, brace);
    setMessageNumber(f, f.span(brace + 1, end), r);
}

void parseStatus(const Field& f, std::size_t start, AprsRecord& r) {
    r.kind = AprsKind::Status;
    std::size_t i = start + 1;
    if (f.has(i, 7) && f.at(i + 6) == 'z') {
        int32_t digits = 0;
        if (f.number(i, 6, digits)) {
            r.time = parseTime(f, i);
            i += 7;
        }
    }
    r.text = f.span(i, f.size());
}

// A decimal number with an optional sign and fraction; false when empty or not one.
bool decimal(std::string_view s, double& value) {
    std::size_t k = 0;
    bool negative = false;
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) negative = s[k++] == '-';
    double v = 0.0;
    bool any = false;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
        v = v * 10.0 + (s[k] - '0');
        any = true;
    }
    if (k < s.size() && s[k] == '.') {
        double scale = 0.1;
        for (++k; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
            v += (s[k] - '0') * scale;
            scale /= 10.0;
            any = true;
        }
    }
    // Values beyond this are no telemetry, and would not fit the lines.
    constexpr double Largest = 999999999.0;
    if (!any || k != s.size() || v > Largest) return false;
    value = negative ? -v : v;
    return true;
}

void parseTelemetry(const Field& f, std::size_t start, AprsRecord& r, AprsField& layout) {
    r.kind = AprsKind::Telemetry;
    const std::size_t end = f.size();
    std::size_t p = start + 2;
    std::size_t comma = f.find(',', p, end);
    if (comma == Field::npos) {
        r.telemetry.sequence = f.span(p, end);
        layout = AprsField::Unknown;
        return;
    }
    r.telemetry.sequence = f.span(p, comma);
    p = comma + 1;
    // "T#MIC" stands for the sequence number, and the first value follows it.
    if (f.startsWith(r.telemetry.sequence.offset, "MIC") && r.telemetry.sequence.length > 3) {
        p = r.telemetry.sequence.offset + 3u;
        if (f.at(p) == ',') ++p;
        r.telemetry.sequence.length = 3;
    }
    for (AprsValue<double>& value : r.telemetry.analog) {
        if (p >= end) return;
        comma = f.find(',', p, end);
        const std::size_t fieldEnd = comma == Field::npos ? end : comma;
        double v = 0.0;
        const std::string_view text = f.view(f.span(p, fieldEnd));
        if (decimal(text, v))
            value.set(v);
        else if (!text.empty())
            value.unknown();
        p = comma == Field::npos ? end : comma + 1;
    }
    if (p >= end) return;
    uint8_t bits = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        const char c = f.at(p + k);
        if (c != '0' && c != '1') {
            r.telemetry.bits.unknown();
            r.text = f.span(p, end);
            return;
        }
        bits = static_cast<uint8_t>((bits << 1) | (c - '0'));
    }
    r.telemetry.bits.set(bits);
    r.text = f.span(p + 8, end);
}

void parseQuery(const Field& f, std::size_t start, AprsRecord& r, AprsField& layout) {
    r.kind = AprsKind::Query;
    const std::size_t close = f.find('?', start + 1, f.size());
    if (close == Field::npos) {
        r.queryType = f.span(start + 1, f.size());
        layout = AprsField::Unknown;
        return;
    }
    r.queryType = f.span(start + 1, close);
    std::size_t from = close + 1;
    while (f.at(from) == ' ') ++from;
    r.text = f.trimmedRight(f.span(from, f.size()));
    if (r.queryType.empty()) layout = AprsField::Unknown;
}

// The destination callsign of a third-party header "SOURCE>DEST,PATH".
std::string_view headerDestination(const Field& f, AprsSpan header) {
    const std::size_t end = header.offset + header.length;
    const std::size_t arrow = f.find('>', header.offset, end);
    if (arrow == Field::npos) return {};
    std::size_t stop = f.find(',', arrow + 1, end);
    if (stop == Field::npos) stop = end;
    return f.view(f.span(arrow + 1, stop));
}

}  // namespace

}  // namespace aprs

using namespace aprs;

bool isAprsInformation(ByteReader info) { return isDataType(Field(info), 0); }

bool parseAprsFrame(const Ax25Frame& frame, AprsRecord& record) {
    if (!frame.whole() || !frame.isUi() || !frame.hasPid || frame.pid != 0xF0 ||
        !isAprsInformation(frame.info))
        return false;
    char destination[9];
    const std::size_t n = frame.destination.text(destination);
    return parseAprs(frame.info, std::string_view(destination, n), record);
}

bool parseAprs(ByteReader info, std::string_view destination, AprsRecord& r) {
    r = AprsRecord{};
    const Field f(info);
    if (!isDataType(f, 0)) return false;
    std::size_t start = 0;
    std::string_view dest = destination;
    AprsField layout = AprsField::Valid;
    // Third-party headers are unwrapped in turn, never recursively.
    while (f.at(start) == '}') {
        const std::size_t colon = f.find(':', start + 1, f.size());
        const AprsSpan header = f.span(start + 1, colon == Field::npos ? f.size() : colon);
        if (r.thirdPartyCount == MaxThirdPartyDepth || colon == Field::npos ||
            headerDestination(f, header).empty()) {
            // Nested too deep, or a header that cannot be read: the header
            // is the text shown.
            r.kind = AprsKind::ThirdParty;
            r.dataType = '}';
            r.start = static_cast<uint16_t>(start);
            r.text = header;
            r.layout = AprsField::Unknown;
            return true;
        }
        r.thirdParty[r.thirdPartyCount++] = header;
        dest = headerDestination(f, header);
        start = colon + 1;
        if (!isDataType(f, start)) {
            // A carried packet that is no APRS: shown as its text.
            r.kind = AprsKind::ThirdParty;
            r.dataType = '}';
            r.start = static_cast<uint16_t>(start);
            r.text = f.span(start, f.size());
            return true;
        }
    }
    r.start = static_cast<uint16_t>(start);
    r.dataType = f.at(start);
    switch (r.dataType) {
        case '!':
        case '=':
        case '/':
        case '@':
            r.kind = AprsKind::Position;
            parsePositionPacket(f, start, r);
            break;
        case '`':
        case '\'':
        case 0x1C:
        case 0x1D:
            r.kind = AprsKind::MicE;
            parseMicE(f, start, dest, r);
            break;
        case ';':
            parseObject(f, start, r, layout);
            break;
        case ')':
            parseItem(f, start, r);
            break;
        case ':':
            parseMessage(f, start, r, layout);
            break;
        case '>':
            parseStatus(f, start, r);
            break;
        case '_':
            r.kind = AprsKind::Weather;
            parseWeatherReport(f, start, r);
            break;
        case 'T':
            parseTelemetry(f, start, r, layout);
            break;
        case '<':
            r.kind = AprsKind::Capabilities;
            r.text = f.span(start + 1, f.size());
            break;
        case '?':
            parseQuery(f, start, r, layout);
            break;
        default:
            r.kind = AprsKind::Other;
            r.text = f.span(start + 1, f.size());
            break;
    }
    r.layout = layout;
    // Without the line ends some stations put after their text.
    while (r.text.length > 0) {
        const char c = f.at(r.text.offset + r.text.length - 1u);
        if (c != '\r' && c != '\n') break;
        --r.text.length;
    }
    return true;
}
