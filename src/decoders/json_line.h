// JSON lines: one JSON object per received frame, for logging a channel
// into a database or feeding it to other programs. The fields are listed in
// the README ("JSON lines"); text from the air becomes a JSON string only
// where it is valid UTF-8, and the bytes always come in base64 as well.
//
// The output path allocates (the JSON library builds a tree per frame and
// the line is a std::string); the receive path before it does not.
#pragma once

#include <string>

#include "util/byte_reader.h"
#include "util/local_time.h"

struct JsonLineOptions {
    LocalTime time;  // time of arrival, local
    int utcOffsetMinutes = 0;
    bool aprs = false;  // add the decoded APRS fields of APRS packets
};

// The line of one frame as the KISS decoder delivers it (command byte
// first), without a line end, appended to out.
void formatJsonLine(ByteReader kissFrame, const JsonLineOptions& options, std::string& out);
