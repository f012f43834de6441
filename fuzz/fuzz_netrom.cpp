// Fuzz target: NET/ROM packets and NODES broadcasts (decodeNetRom).
#include "decoders/netrom.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size,
                       [](const DecoderContext& dc, ByteReader body, Settings&) { decodeNetRom(dc, body); });
}
