// Fuzz target: text-encapsulated datagrams (decodeEscapedBody, showEncapsulatedBody).
#include "decoders/encapsulated.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size, [](const DecoderContext& dc, ByteReader body, Settings&) {
        uint8_t buffer[EscapedBufferSize];
        const uint16_t length = decodeEscapedBody(body, buffer);
        if (length > EscapedBufferSize) __builtin_trap();  // more than the buffer holds
        showEncapsulatedBody(dc, body);
    });
}
