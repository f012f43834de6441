#include "link/kiss.h"

std::size_t KissDecoder::feed(const uint8_t* bytes, std::size_t n) {
    ready_ = false;
    for (std::size_t i = 0; i < n;) {
        // A run of plain frame bytes is stored in one go.
        if (!escape_) {
            std::size_t run = i;
            while (run < n && bytes[run] != FEND && bytes[run] != FESC) ++run;
            if (run > i) {
                storeRun(bytes + i, run - i);
                i = run;
                continue;
            }
        }
        if (push(bytes[i++])) {
            ready_ = true;
            return i;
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
