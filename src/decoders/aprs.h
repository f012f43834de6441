// APRS packets: the information field of a UI frame read as an APRS packet
// (positions plain and compressed, Mic-E, objects, items, messages,
// bulletins, status, weather, telemetry, third-party traffic, capabilities
// and queries, and the data extensions of comments).
//
// parseAprs is pure: it reads the information field through a ByteReader
// and fills a fixed-size AprsRecord; texts from the air are not copied but
// kept as spans of the field. writeAprs shows a record in one or two lines
// of our own in Farbe_APRS, every text from the air drawn as glyphs. A field
// that is there but does not parse is marked Unknown and shown as
// "unbekannt"; the fields after it still decode where their place is known.
//
// Units are those of the packet: latitude and longitude in ten-thousandths
// of a minute, speeds in knots (wind in mph), altitudes in feet,
// temperatures in degrees Fahrenheit, rain in hundredths of an inch,
// pressure in tenths of a hectopascal. The lines convert them to metric.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoders/ax25_raw.h"
#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// Third-party packets carry packets, which may carry packets: at most this
// many headers are unwrapped, a deeper one is shown as unknown.
constexpr int MaxThirdPartyDepth = 3;

// A piece of the information field given to parseAprs: offset and length.
struct AprsSpan {
    uint16_t offset = 0;
    uint16_t length = 0;
    bool empty() const { return length == 0; }
};

// Absent: the packet does not carry it. Unknown: there, but not readable.
enum class AprsField : uint8_t { Absent, Valid, Unknown };

template <class T>
struct AprsValue {
    AprsField state = AprsField::Absent;
    T value{};
    bool valid() const { return state == AprsField::Valid; }
    void set(T v) {
        state = AprsField::Valid;
        value = v;
    }
    void unknown() { state = AprsField::Unknown; }
};

enum class AprsKind : uint8_t {
    Position,            // ! = / @
    MicE,                // ` ' and the two old Mic-E bytes
    Object,              // ;
    Item,                // )
    Message,             // :ADDRESSEE:text{id
    Ack,                 // :ADDRESSEE:ackid
    Reject,              // :ADDRESSEE:rejid
    Bulletin,            // :BLNn     : and group bulletins :BLNnGROUP:
    Announcement,        // :BLNx     : with a letter
    TelemetryNames,      // :ADDRESSEE:PARM.
    TelemetryUnits,      // :ADDRESSEE:UNIT.
    TelemetryEquations,  // :ADDRESSEE:EQNS.
    TelemetryBits,       // :ADDRESSEE:BITS.
    Status,              // >
    Weather,             // _ (without position)
    Telemetry,           // T#
    ThirdParty,          // } nested deeper than MaxThirdPartyDepth, or unreadable
    Capabilities,        // <
    Query,               // ?
    Other,               // a data type of the table that is not decoded further
};

// A time stamp: 'z' day/hour/minute UTC, '/' the same in local time,
// 'h' hour/minute/second UTC, 'm' month/day/hour/minute (weather).
struct AprsTime {
    AprsField state = AprsField::Absent;
    char kind = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct AprsPosition {
    AprsField state = AprsField::Absent;
    int32_t latitude = 0;   // 1/10000 minute, north positive
    int32_t longitude = 0;  // 1/10000 minute, east positive
    uint8_t ambiguity = 0;  // digits of the minutes left blank, 0..4
    bool compressed = false;
    char symbolTable = 0;  // '/', '\\' or an overlay character
    char symbolCode = 0;
};

// Power, height, gain and directivity (PHGphgd) or the same for a direction
// finding report (DFSshgd): the four digits as sent.
struct AprsPhg {
    AprsField state = AprsField::Absent;
    uint8_t power = 0, height = 0, gain = 0, directivity = 0;
};

struct AprsWeather {
    bool present = false;
    AprsValue<int16_t> windDirection;  // degrees
    AprsValue<int16_t> windSpeed;      // mph, one-minute sustained
    AprsValue<int16_t> gust;           // mph, peak of the last five minutes
    AprsValue<int16_t> temperature;    // degrees Fahrenheit
    AprsValue<int16_t> rainHour;       // 1/100 inch, last hour
    AprsValue<int16_t> rainDay;        // 1/100 inch, last 24 hours
    AprsValue<int16_t> rainMidnight;   // 1/100 inch, since midnight
    AprsValue<int16_t> humidity;       // percent
    AprsValue<int32_t> pressure;       // 1/10 hPa
    AprsValue<int16_t> luminosity;     // W/m2
    AprsValue<int16_t> snow;           // inches, last 24 hours
    AprsValue<int16_t> rainCounter;    // raw counts
};

enum class MicEMessageKind : uint8_t { Standard, Custom, Emergency, Unknown };

struct AprsMicE {
    uint8_t message = 0;  // bits A B C, 0..7 (7 = M0 Off Duty / C0)
    MicEMessageKind messageKind = MicEMessageKind::Unknown;
    std::string_view manufacturer;  // "" when not known
};

struct AprsTelemetry {
    AprsSpan sequence;
    AprsValue<double> analog[5];
    AprsValue<uint8_t> bits;  // bit 7 is the first of the eight digits
};

struct AprsRecord {
    AprsKind kind = AprsKind::Other;
    char dataType = 0;  // the data type identifier of the innermost packet

    // Third-party headers ("SOURCE>DEST,PATH"), outermost first.
    uint8_t thirdPartyCount = 0;
    AprsSpan thirdParty[MaxThirdPartyDepth];
    // Where the innermost packet starts in the field.
    uint16_t start = 0;
    // Unknown when the part after the data type does not have the layout its
    // type asks for (a message without the ':' after the addressee, a
    // third-party header without '>' or nested too deep, ...).
    AprsField layout = AprsField::Valid;

    AprsTime time;
    AprsPosition position;
    AprsSpan name;           // object or item name, trailing blanks left off
    bool killed = false;     // object or item killed
    bool messaging = false;  // '=' and '@': the station takes messages

    AprsValue<int16_t> course;    // degrees
    AprsValue<int16_t> speed;     // knots
    AprsValue<int32_t> altitude;  // feet
    AprsValue<int16_t> bearing;   // direction finding: degrees
    AprsValue<int16_t> nrq;       // direction finding: number, range, quality digits
    AprsPhg phg;
    AprsPhg dfs;
    AprsValue<double> range;  // miles (RNG, compressed range)
    AprsMicE micE;
    AprsWeather weather;
    AprsTelemetry telemetry;

    AprsSpan addressee;  // messages: trimmed of blanks
    AprsSpan messageId;  // after '{', or of an ack/rej
    AprsSpan replyAck;   // the "AA" of "{MM}AA"
    AprsSpan group;      // bulletins: the digit or letter and the group name

    // Free text of the packet: comment, message text, status text,
    // capabilities, query and telemetry parameter lists.
    AprsSpan text;
    AprsSpan queryType;  // "APRS" of "?APRS?"
};

// True when the information field starts with an APRS data type identifier
// ('T' only when '#' follows).
bool isAprsInformation(ByteReader info);

// The packet in the field. `destination` is the destination callsign of the
// frame ("S32U6T" or "S32U6T-1"); Mic-E takes latitude and message bits from
// it. False when the field is not APRS.
bool parseAprs(ByteReader info, std::string_view destination, AprsRecord& record);

// The APRS packet of a whole UI frame with PID F0 (the frame's destination
// given to parseAprs); false for any other frame.
bool parseAprsFrame(const Ax25Frame& frame, AprsRecord& record);

// One or two lines in Farbe_APRS, starting on a line of their own (an open
// line is ended first); the last line is left open. `info` is the field the
// record was parsed from.
void writeAprs(const DecoderContext& ctx, ByteReader info, const AprsRecord& record);

// parseAprs and writeAprs; nothing is written when the field is not APRS.
void decodeAprs(const DecoderContext& ctx, ByteReader info, std::string_view destination);

// The name of a symbol as the screen shows it ("Haus", "Auto"), "" for
// codes without one. An overlay character as table names the symbol of the
// alternate table.
std::string_view aprsSymbolName(char table, char code);
// The same symbol's English name ("House", "Car"), for the JSON lines.
std::string_view aprsSymbolEnglishName(char table, char code);
