// Fuzz target: APRS packets (parseAprs and writeAprs), and the TNC2 and JSON
// line formats of the same bytes taken as a KISS frame.
//
// Input: six bytes of destination callsign (where Mic-E keeps its latitude),
// then the information field. Seeds in fuzz/corpus/aprs/ are the packets of
// tests/data/aprs_packets.txt (fuzz/make_aprs_seeds.py).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "decoders/aprs.h"
#include "decoders/header_line.h"
#include "decoders/json_line.h"
#include "decoders/tnc2_line.h"
#include "platform/text_screen.h"

namespace {

constexpr std::size_t DestinationSize = 6;
constexpr std::size_t InputMax = 0xFFFF;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > InputMax) return 0;
    static TextScreen screen;
    static Tnc2Line line;
    static JsonLine json;
    screen.clearWindow();
    screen.setAttribute(0x07);
    const Settings settings;
    const std::size_t split = size < DestinationSize ? size : DestinationSize;
    const std::string_view destination(reinterpret_cast<const char*>(data), split);
    const ByteReader info(data + split, size - split);
    decodeAprs(DecoderContext{screen, settings}, info, destination);
    screen.endLine();

    const ByteReader frame(data, size);
    formatTnc2Line(frame, Tnc2Options{true, true, LocalTime{}, 60}, line);
    JsonLineOptions options;
    options.aprs = true;
    // The object of a frame the KISS decoder can deliver always fits.
    if (!formatJsonLine(frame, options, json) && size <= static_cast<std::size_t>(RawFrameMax))
        __builtin_trap();
    return 0;
}
