// JSON lines: one JSON object per received frame, for logging a channel
// into a database or feeding it to other programs. The fields are listed in
// the README ("JSON lines"); text from the air becomes a JSON string only
// where it is valid UTF-8, and the bytes always come in base64 as well.
//
// The output path allocates (the JSON library builds a tree per frame and
// the line is a std::string); the receive path before it does not.
#pragma once

#include <string>

#include "decoders/ax25_raw.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

struct JsonLineOptions {
    LocalTime time;  // time of arrival, local
    int utcOffsetMinutes = 0;
    bool aprs = false;  // add the decoded APRS fields of APRS packets
};

// The line of one frame as the frame reader read it, without a line end,
// appended to out.
void formatJsonLine(const Ax25Frame& frame, const JsonLineOptions& options, std::string& out);
// The same for the bytes of a frame (command byte first), read here as a
// monitor of ports 0-7 reads them.
void formatJsonLine(ByteReader kissFrame, const JsonLineOptions& options, std::string& out);
