// TNC2 monitor lines, the form soundcard modems print and APRS-IS carries:
// "SOURCE>DEST,DIGI1*,DIGI2:information" for a UI frame, the has-been-
// repeated mark on the last repeated digipeater and SSID 0 left out; in the
// information field control bytes and DEL as "<0xnn>", valid UTF-8 passed
// through and other bytes from 0x80 as "<0xnn>". Every other frame (I, S
// and U frames, KISS commands, damaged frames) is one line in brackets, so a
// pipeline sees every frame. The line is UTF-8 and has no line end.
#pragma once

#include <cstddef>
#include <string_view>

#include "decoders/ax25_raw.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

struct Tnc2Options {
    bool showPort = false;  // "[0] " first, as KISS clients print it
    bool showTime = false;  // the time of arrival, ISO 8601 local time with zone
    LocalTime time;
    int utcOffsetMinutes = 0;
};

// Long enough for a frame of 500 bytes with every information byte escaped.
struct Tnc2Line {
    static constexpr std::size_t Capacity = 4096;
    char text[Capacity];
    std::size_t length = 0;
    std::string_view view() const { return std::string_view(text, length); }
};

// The line of one frame as the frame reader read it.
void formatTnc2Line(const Ax25Frame& frame, const Tnc2Options& options, Tnc2Line& line);
// The same for the bytes of a frame (command byte first), read here as a
// monitor of ports 0-7 reads them.
void formatTnc2Line(ByteReader kissFrame, const Tnc2Options& options, Tnc2Line& line);
