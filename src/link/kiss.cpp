#include "link/kiss.h"

std::size_t KissDecoder::feed(const uint8_t* bytes, std::size_t n) {
    ready_ = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (push(bytes[i])) {
            ready_ = true;
            return i + 1;
        }
    }
    return n;
}

void KissDecoder::reset() {
    count_ = 0;
    frameLength_ = 0;
    escape_ = false;
    tooLong_ = false;
    ready_ = false;
}
