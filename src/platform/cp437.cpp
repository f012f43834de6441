#include "platform/cp437.h"

#include <algorithm>
#include <array>

namespace {

constexpr char32_t Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char32_t glyphOf(unsigned b) {
    if (b < 0x20) return Low[b];
    if (b == 0x7F) return 0x2302;
    if (b < 0x80) return b;
    return High[b - 0x80];
}

constexpr std::size_t encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c < 0x110000) {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

constexpr std::array<Utf8Glyph, 256> makeUtf8Table() {
    std::array<Utf8Glyph, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        char buf[4] = {};
        std::size_t n = encode(glyphOf(b), buf);
        for (std::size_t i = 0; i < 4; ++i) t[b].bytes[i] = buf[i];
        t[b].size = static_cast<uint8_t>(n);
    }
    return t;
}

constexpr std::array<Utf8Glyph, 256> Utf8Table = makeUtf8Table();

// The non-ASCII glyphs sorted by character, for the way back.
struct Reverse {
    char32_t c;
    uint8_t byte;
};

constexpr std::array<Reverse, 160 + 3> makeReverse() {
    std::array<Reverse, 160 + 3> r{};
    std::size_t n = 0;
    for (unsigned b = 1; b < 0x20; ++b) r[n++] = Reverse{Low[b], static_cast<uint8_t>(b)};
    r[n++] = Reverse{0x2302, 0x7F};
    for (unsigned b = 0x80; b < 0x100; ++b) r[n++] = Reverse{High[b - 0x80], static_cast<uint8_t>(b)};
    r[n++] = Reverse{0x03B2, 0xE1};  // Greek small beta for the sharp s
    r[n++] = Reverse{0x03BC, 0xE6};  // Greek small mu for the micro sign
    r[n++] = Reverse{0x2126, 0xEA};  // ohm sign for Greek capital omega
    std::sort(r.begin(), r.end(), [](const Reverse& a, const Reverse& b) { return a.c < b.c; });
    return r;
}

constexpr std::array<Reverse, 160 + 3> ReverseTable = makeReverse();

}  // namespace

char32_t cp437ToUnicode(uint8_t byte) { return glyphOf(byte); }

constexpr std::array<Utf8Glyph, 256> Cp437Utf8Table = Utf8Table;

std::size_t encodeUtf8(char32_t c, char* out) { return encode(c, out); }

int unicodeToCp437(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    auto it = std::lower_bound(ReverseTable.begin(), ReverseTable.end(), c,
                               [](const Reverse& r, char32_t v) { return r.c < v; });
    if (it != ReverseTable.end() && it->c == c) return it->byte;
    return -1;
}

void appendCp437AsUtf8(std::string& out, std::string_view bytes) {
    for (char ch : bytes) {
        const Utf8Glyph& g = Utf8Table[static_cast<uint8_t>(ch)];
        out.append(g.bytes, g.size);
    }
}

std::string cp437ToUtf8(std::string_view bytes) {
    std::string s;
    s.reserve(bytes.size() * 2);
    appendCp437AsUtf8(s, bytes);
    return s;
}

int32_t Utf8ToCp437::feedUnicode(uint8_t b) {
    if (need_ > 0) {
        if ((b & 0xC0) == 0x80) {
            value_ = (value_ << 6) | (b & 0x3Fu);
            if (--need_ > 0) return -1;
            if (value_ < min_ || value_ > 0x10FFFF || (value_ >= 0xD800 && value_ <= 0xDFFF)) return -1;
            return static_cast<int32_t>(value_);
        }
        need_ = 0;  // the sequence broke off: this byte starts afresh
    }
    if (b < 0x80) return b;
    if (b >= 0xC2 && b <= 0xDF) {
        value_ = b & 0x1Fu;
        need_ = 1;
        min_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        value_ = b & 0x0Fu;
        need_ = 2;
        min_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        value_ = b & 0x07u;
        need_ = 3;
        min_ = 0x10000;
    }
    return -1;  // a lead byte, or a byte that cannot start a character
}

bool utf8ToCp437Exactly(std::string_view text, std::string& out) {
    out.clear();
    Utf8ToCp437 dec;
    for (char ch : text) {
        const uint8_t byte = static_cast<uint8_t>(ch);
        // A sequence broken off by a byte that cannot continue it.
        if (dec.midCharacter() && (byte & 0xC0) != 0x80) return false;
        const int32_t c = dec.feedUnicode(byte);
        if (c < 0) {
            if (dec.midCharacter()) continue;
            return false;  // a stray or overlong byte, a surrogate
        }
        const int b = unicodeToCp437(static_cast<char32_t>(c));
        if (b < 0) return false;
        out.push_back(static_cast<char>(b));
    }
    return !dec.midCharacter();
}
