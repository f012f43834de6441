#include "link/kiss.h"

#include <bit>

namespace {

// Where the first FEND or FESC lies at or after `from` (n when there is
// none), eight bytes at a time: a byte equal to neither leaves its high
// bit clear in both masks.
std::size_t nextSpecial(const uint8_t* bytes, std::size_t from, std::size_t n) {
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full, Ones = 0x0101010101010101ull;
    std::size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        const uint64_t a = w ^ (KissDecoder::FEND * Ones), b = w ^ (KissDecoder::FESC * Ones);
        // 0x80 in every byte of x that is zero, nothing elsewhere.
        const auto zeros = [](uint64_t x) { return ~(((x & Low7) + Low7) | x | Low7); };
        const uint64_t hits = zeros(a) | zeros(b);
        if (hits == 0) continue;
        if constexpr (std::endian::native == std::endian::little)
            return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        else
            return i + static_cast<std::size_t>(std::countl_zero(hits)) / 8;
    }
    while (i < n && bytes[i] != KissDecoder::FEND && bytes[i] != KissDecoder::FESC) ++i;
    return i;
}

}  // namespace

std::size_t KissDecoder::feed(const uint8_t* bytes, std::size_t n) {
    ready_ = false;
    for (std::size_t i = 0; i < n;) {
        // A run of plain frame bytes is stored in one go.
        if (!escape_) {
            const std::size_t run = nextSpecial(bytes, i, n);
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
