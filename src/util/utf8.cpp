#include "util/utf8.h"

std::size_t utf8SequenceAt(const ByteReader& bytes, std::size_t i) {
    const uint8_t lead = bytes.at(i);
    std::size_t n = 0;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!bytes.contains(i, n)) return 0;
    const uint8_t second = bytes.at(i + 1);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((bytes.at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

bool isValidUtf8(const ByteReader& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes.at(i) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceAt(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t copyAsUtf8(const ByteReader& bytes, char* out, std::size_t room) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const uint8_t b = bytes.at(i);
        std::size_t n = b < 0x80 ? 1 : utf8SequenceAt(bytes, i);
        const char* from = reinterpret_cast<const char*>(bytes.data()) + i;
        std::size_t width = n;
        if (n == 0) {
            from = "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            width = 3;
            n = 1;
        }
        if (room - used < width) break;
        for (std::size_t k = 0; k < width; ++k) out[used + k] = from[k];
        used += width;
        i += n;
    }
    return used;
}
