// Fuzz target: AX.25 segments, with everything a first segment can carry (decodeSegment).
#include "decoders/segment.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size,
                       [](const DecoderContext& dc, ByteReader body, Settings&) { decodeSegment(dc, body); });
}
