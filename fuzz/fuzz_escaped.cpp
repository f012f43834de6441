// Fuzz target: text-encapsulated datagrams (decodeEscapedBody, showEncapsulatedBody).
#include <cstddef>
#include <cstdint>

#include "display/encapsulated.h"
#include "link/program.h"
#include "platform/files.h"
#include "support/fake_platform.h"

namespace {

// A program state on the fake platform of the tests, made once per process.
// The decoders touch no files, so the data directory stays closed.
struct FuzzProgram {
    FixedClock clock;
    ScriptedKeyboard keyboard;
    RecordingSpeaker speaker;
    DataDir dir;
    TextScreen screen{25};
    ProgramState st{Platform{screen, keyboard, speaker, clock, dir, nullptr}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static FuzzProgram p;
    if (size > 65535) return 0;
    const auto count = static_cast<int32_t>(size);
    uint8_t buffer[EscapedBufferSize];
    uint16_t length = 0;
    decodeEscapedBody(data, static_cast<uint16_t>(count), buffer, EscapedBufferSize, length);
    if (length > EscapedBufferSize) __builtin_trap();
    showEncapsulatedBody(p.st, p.screen, data, count);
    p.screen.endLine();
    return 0;
}
