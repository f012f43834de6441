// JSON lines: one JSON object per received frame, for logging a channel
// into a database or feeding it to other programs. The fields are fixed and
// listed in the manual page (JSON LINES); "v" names their version, 1, in
// every object. Names and values are English words or codes; text from the
// air becomes a JSON string only where it is valid UTF-8 (in the APRS
// fields, bytes that are no UTF-8 become U+FFFD), and the bytes always come
// in base64 as well. A key that does not apply to a frame is left out.
//
// The object is written with a JsonWriter into the caller's buffer,
// without allocating: the line output of --format json, and every other
// output that publishes a frame's object, call writeJsonFrame.
#pragma once

#include <cstddef>
#include <string_view>

#include "decoders/aprs.h"
#include "decoders/ax25_raw.h"
#include "util/byte_reader.h"
#include "util/json_writer.h"
#include "util/local_time.h"

// The version of the fields, "v" in every object.
constexpr int JsonFieldsVersion = 1;

// Room for the object of any frame of up to 500 bytes: its information
// field of control characters escaped six bytes each, the APRS texts taken
// from it as much again, its base64 and the fixed fields.
constexpr std::size_t JsonFrameMax = 16 * 1024;

struct JsonLineOptions {
    LocalTime time;  // time of arrival, local
    int utcOffsetMinutes = 0;
    bool aprs = false;  // add the decoded APRS fields of APRS packets
};

// One frame's object, as the frame reader read it, through the writer.
void writeJsonFrame(JsonWriter& w, const Ax25Frame& frame, const JsonLineOptions& options);

// Parts of the "aprs" object for other outputs that keep them apart (the
// frame database): the code of a packet's kind ("position", "mic_e"), and
// the weather and telemetry objects. `info` is the field the record was
// parsed from.
std::string_view aprsKindCode(AprsKind kind);
void writeJsonWeather(JsonWriter& w, const AprsWeather& weather);
void writeJsonTelemetry(JsonWriter& w, const ByteReader& info, const AprsTelemetry& telemetry);

// The object of one frame without a line end, in a buffer of its own.
struct JsonLine {
    char text[JsonFrameMax];
    std::size_t length = 0;
    std::string_view view() const { return std::string_view(text, length); }
};
// False when the object did not fit, which only a frame longer than 500
// bytes can make happen; the line is then empty.
bool formatJsonLine(const Ax25Frame& frame, const JsonLineOptions& options, JsonLine& line);
// The same for the bytes of a frame (command byte first), read here as a
// monitor of ports 0-7 reads them.
bool formatJsonLine(ByteReader kissFrame, const JsonLineOptions& options, JsonLine& line);
