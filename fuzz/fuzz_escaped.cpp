// Fuzz target: text-encapsulated datagrams (decodeEscapedBody, showEncapsulatedBody).
#include "decoders/encapsulated.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size, [](ProgramState& st, Console& con, const uint8_t* bytes, int32_t count) {
        uint8_t buffer[EscapedBufferSize];
        uint16_t length = 0;
        decodeEscapedBody(bytes, static_cast<uint16_t>(count), buffer, EscapedBufferSize, length);
        if (length > EscapedBufferSize) __builtin_trap();  // more than the buffer holds
        showEncapsulatedBody(st, con, bytes, count);
    });
}
