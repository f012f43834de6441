#include "decoders/arp.h"

#include "display/dumps.h"

// Not decoded yet: shown as a hex dump.
void decodeArp(ProgramState& st, Console& con, const uint8_t* bytes, int32_t count) {
    hexDump(st, con, bytes, static_cast<uint16_t>(count < 0 ? 0 : count));
}
