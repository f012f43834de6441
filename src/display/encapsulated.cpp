#include "display/encapsulated.h"

#include <cstring>

#include "link/program.h"

// Text-encapsulated datagrams are not decoded yet: nothing is recognised.
void decodeEscapedBody(const uint8_t*, uint16_t, uint8_t* buffer, uint16_t bufferSize, uint16_t& length) {
    std::memset(buffer, 0, bufferSize);
    length = 0;
}

void showEncapsulatedBody(ProgramState&, Console&, const uint8_t*, int32_t) {}
