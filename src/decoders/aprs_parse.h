// What the APRS parsers share: the information field read as characters at
// offsets (a byte outside it reads as 0, which no field accepts) and the
// parsers of the parts that several packet types carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoders/aprs.h"
#include "util/byte_reader.h"

namespace aprs {

// Information fields longer than this are read only this far (spans are 16-bit).
constexpr std::size_t FieldMax = 0xFFFF;

class Field {
public:
    explicit Field(ByteReader info) : info_(info.slice(0, FieldMax)) {}

    std::size_t size() const { return info_.size(); }
    char at(std::size_t i) const { return static_cast<char>(info_.at(i)); }
    bool has(std::size_t i, std::size_t n = 1) const { return info_.contains(i, n); }
    bool digit(std::size_t i) const { return has(i) && at(i) >= '0' && at(i) <= '9'; }
    bool startsWith(std::size_t i, std::string_view s) const;
    // n decimal digits at i; false when one is missing or no digit.
    bool number(std::size_t i, std::size_t n, int32_t& value) const;
    // Offset of the first c in [from, to), or npos.
    std::size_t find(char c, std::size_t from, std::size_t to) const;
    // [from, to) cut to the field.
    AprsSpan span(std::size_t from, std::size_t to) const;
    // The span with the blanks at its end left off.
    AprsSpan trimmedRight(AprsSpan s) const;
    std::string_view view(AprsSpan s) const;
    const ByteReader& reader() const { return info_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    ByteReader info_;
};

// What a data type identifier is called ("Position", "NMEA-Daten").
std::string_view dataTypeName(char type);

// A time stamp of 7 characters at i (DDHHMMz, DDHHMM/, HHMMSSh).
AprsTime parseTime(const Field& f, std::size_t i);

// A position at i, plain (19 characters) or compressed (13); fills the
// position and, for compressed ones, course/speed, range or altitude.
// Returns the offset after it; an unreadable plain position still takes its
// 19 characters.
std::size_t parsePosition(const Field& f, std::size_t i, AprsRecord& r);

// The 7-character data extension after a plain position (course/speed with
// an optional /BRG/NRQ, PHG, RNG, DFS); returns the offset after what it took.
std::size_t parseExtension(const Field& f, std::size_t i, AprsRecord& r);

// The comment from i on: /A= altitude, and the weather fields when the
// symbol is a weather station.
void parseComment(const Field& f, std::size_t i, AprsRecord& r);

// Weather fields (letter and digits) from i on; returns where they end (the
// station's software and unit letters or a comment follow).
std::size_t parseWeatherFields(const Field& f, std::size_t i, AprsWeather& w, bool windSpeedTaken);
// A positionless weather report ("_" at start).
void parseWeatherReport(const Field& f, std::size_t start, AprsRecord& r);

// Mic-E: information field from start on, latitude and message bits from
// the destination callsign.
void parseMicE(const Field& f, std::size_t start, std::string_view destination, AprsRecord& r);

}  // namespace aprs
