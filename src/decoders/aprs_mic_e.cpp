// Mic-E: latitude, message bits, north/south, longitude offset and east/west
// in the six destination characters; longitude, speed, course and symbol in
// the nine bytes after the data type; then an optional altitude ("xxx}" in
// base 91, metres above -10000) and the status text, with the radio's type
// byte in front and its suffix at the end.
#include <cmath>

#include "decoders/aprs_parse.h"
#include "util/name_table.h"

namespace aprs {

namespace {

constexpr std::size_t DestinationChars = 6;
constexpr int Offset = 28;

struct DestinationChar {
    bool ok = false;
    bool blank = false;  // an ambiguous digit
    int digit = 0;
    bool custom = false;    // message bit 1 of a custom message
    bool standard = false;  // message bit 1 of a standard message (or N, +100, W)
};

DestinationChar destinationChar(char c, bool messageBit) {
    DestinationChar d;
    if (c >= '0' && c <= '9') {
        d.ok = true;
        d.digit = c - '0';
    } else if (c == 'L') {
        d.ok = d.blank = true;
    } else if (c >= 'P' && c <= 'Y') {
        d.ok = d.standard = true;
        d.digit = c - 'P';
    } else if (c == 'Z') {
        d.ok = d.blank = d.standard = true;
    } else if (messageBit && c >= 'A' && c <= 'J') {
        d.ok = d.custom = true;
        d.digit = c - 'A';
    } else if (messageBit && c == 'K') {
        d.ok = d.blank = d.custom = true;
    }
    return d;
}

// The radio named by the type byte after the symbol and the suffix at the
// end of the text.
struct Radio {
    char type;
    std::string_view suffix;
    std::string_view name;
};
constexpr Radio Radios[] = {
    {'>', "=", "Kenwood TH-D72"},       {'>', "^", "Kenwood TH-D74"},   {'>', "&", "Kenwood TH-D75"},
    {'>', "", "Kenwood TH-D7A"},        {']', "=", "Kenwood TM-D710"},  {']', "", "Kenwood TM-D700"},
    {'`', "_ ", "Yaesu VX-8"},          {'`', "_\"", "Yaesu FTM-350"},  {'`', "_#", "Yaesu VX-8G"},
    {'`', "_$", "Yaesu FT1D"},          {'`', "_%", "Yaesu FTM-400DR"}, {'`', "_)", "Yaesu FTM-100D"},
    {'`', "_(", "Yaesu FT2D"},          {'`', "_0", "Yaesu FT3D"},      {'`', "_3", "Yaesu FT5D"},
    {'`', "_1", "Yaesu FTM-300D"},      {'`', " X", "SainSonic AP510"}, {'\'', "|3", "Byonics TinyTrack3"},
    {'\'', "|4", "Byonics TinyTrack4"}, {'\'', ":4", "SCS DR-7400"},    {'\'', ":8", "SCS DR-7800"},
};

void parseDestination(std::string_view destination, AprsRecord& r, bool& north, bool& plus100, bool& west) {
    AprsPosition& p = r.position;
    std::size_t n = destination.find('-');
    if (n == std::string_view::npos) n = destination.size();
    if (n < DestinationChars) return;
    DestinationChar d[DestinationChars];
    for (std::size_t k = 0; k < DestinationChars; ++k) {
        d[k] = destinationChar(destination[k], k < 3);
        if (!d[k].ok) return;
    }
    int blanks = 0;
    for (std::size_t k = DestinationChars; k-- > 2 && d[k].blank;) ++blanks;
    for (std::size_t k = 0; k < DestinationChars - static_cast<std::size_t>(blanks); ++k)
        if (d[k].blank) return;  // a blank before a digit
    const int degrees = d[0].digit * 10 + d[1].digit;
    const int minutes = d[2].digit * 10 + d[3].digit;
    const int hundredths = d[4].digit * 10 + d[5].digit;
    if (degrees > 89 || minutes > 59) return;
    north = d[3].standard;
    plus100 = d[4].standard;
    west = d[5].standard;
    p.ambiguity = static_cast<uint8_t>(blanks);
    p.latitude = ((degrees * 60 + minutes) * 100 + hundredths) * 100 * (north ? 1 : -1);
    p.state = AprsField::Valid;

    bool standard = false, custom = false;
    for (std::size_t k = 0; k < 3; ++k) {
        standard = standard || d[k].standard;
        custom = custom || d[k].custom;
        r.micE.message =
            static_cast<uint8_t>((r.micE.message << 1) | ((d[k].standard || d[k].custom) ? 1 : 0));
    }
    if (r.micE.message == 0)
        r.micE.messageKind = MicEMessageKind::Emergency;
    else if (standard && custom)
        r.micE.messageKind = MicEMessageKind::Unknown;
    else
        r.micE.messageKind = standard ? MicEMessageKind::Standard : MicEMessageKind::Custom;
}

}  // namespace

void parseMicE(const Field& f, std::size_t start, std::string_view destination, AprsRecord& r) {
    AprsPosition& p = r.position;
    bool north = false, plus100 = false, west = false;
    parseDestination(destination, r, north, plus100, west);
    const bool latitudeKnown = p.state == AprsField::Valid;
    p.state = AprsField::Unknown;
    if (f.has(start + 7)) p.symbolCode = f.at(start + 7);
    if (f.has(start + 8)) p.symbolTable = f.at(start + 8);
    if (!f.has(start + 1, 8)) {
        if (f.has(start + 1)) r.course.unknown();
        return;
    }
    const int d = f.at(start + 1) - Offset;
    const int m = f.at(start + 2) - Offset;
    const int h = f.at(start + 3) - Offset;
    int degrees = d + (plus100 ? 100 : 0);
    if (degrees >= 180 && degrees <= 189)
        degrees -= 80;
    else if (degrees >= 190 && degrees <= 199)
        degrees -= 190;
    const int minutes = m >= 60 ? m - 60 : m;
    if (latitudeKnown && d >= 0 && degrees <= 179 && m >= 0 && minutes <= 59 && h >= 0 && h <= 99) {
        p.longitude = ((degrees * 60 + minutes) * 100 + h) * 100 * (west ? -1 : 1);
        p.state = AprsField::Valid;
    }

    const int sp = f.at(start + 4) - Offset;
    const int dc = f.at(start + 5) - Offset;
    const int se = f.at(start + 6) - Offset;
    if (sp >= 0 && dc >= 0 && se >= 0) {
        int speed = sp * 10 + dc / 10;
        int course = (dc % 10) * 100 + se;
        if (speed >= 800) speed -= 800;
        if (course >= 400) course -= 400;
        r.speed.set(static_cast<int16_t>(speed));
        r.course.set(static_cast<int16_t>(course));
    } else {
        r.speed.unknown();
        r.course.unknown();
    }

    std::size_t i = start + 9;
    std::size_t end = f.size();
    const char type = f.at(i);
    const bool typed = type == '>' || type == ']' || type == '`' || type == '\'';
    if (typed) ++i;
    // The altitude: three base-91 characters and '}'.
    if (f.has(i, 4) && f.at(i + 3) == '}') {
        bool ok = true;
        int32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const char c = f.at(i + k);
            if (c < '!' || c > '|') ok = false;
            v = v * 91 + (c - 33);
        }
        if (ok) {
            r.altitude.set(static_cast<int32_t>(std::lround((v - 10000) * 3.28084)));
            i += 4;
        }
    }
    if (typed) {
        for (const Radio& radio : Radios) {
            if (radio.type != type) continue;
            const std::size_t n = radio.suffix.size();
            if (n > 0 && !(end >= i + n && f.startsWith(end - n, radio.suffix))) continue;
            r.micE.manufacturer = radio.name;
            end -= n;
            break;
        }
    }
    r.text = f.span(i, end);
}

}  // namespace aprs
