// Fuzz target: ARP bodies (decodeArp).
#include "decoders/arp.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size,
                       [](const DecoderContext& dc, ByteReader body, Settings&) { decodeArp(dc, body); });
}
