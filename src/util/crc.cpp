#include "util/crc.h"

#include <array>
#include <cstddef>

namespace {

// Reflected table of the polynomial 0xA001: entry i is i shifted right eight
// times, XOR-ing the polynomial after every shift that drops a 1 bit.
constexpr std::array<uint16_t, 256> makeArcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ 0xA001u : v >> 1;
        table[i] = static_cast<uint16_t>(v);
    }
    return table;
}

// Forward table of the polynomial 0x1021: entry i is i*256 shifted left
// eight times within 16 bits, XOR-ing the polynomial after every shift that
// drops a 1 bit.
constexpr std::array<uint16_t, 256> makeXmodemTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x8000u) ? ((v << 1) ^ 0x1021u) & 0xFFFFu : (v << 1) & 0xFFFFu;
        table[i] = static_cast<uint16_t>(v);
    }
    return table;
}

// Tables for four bytes at a time: entry i of table k is what byte i adds
// when k zero bytes follow it.
constexpr std::array<std::array<uint16_t, 256>, 4> makeXmodemTables() {
    std::array<std::array<uint16_t, 256>, 4> tables{};
    tables[0] = makeXmodemTable();
    for (std::size_t k = 1; k < 4; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned v = tables[k - 1][i];
            tables[k][i] = static_cast<uint16_t>(tables[0][(v >> 8) & 0xFF] ^ ((v << 8) & 0xFFFFu));
        }
    return tables;
}

constexpr std::array<uint16_t, 256> ArcTable = makeArcTable();
constexpr std::array<std::array<uint16_t, 256>, 4> XmodemTables = makeXmodemTables();
constexpr const std::array<uint16_t, 256>& XmodemTable = XmodemTables[0];

static_assert(ArcTable[1] == 0xC0C1 && ArcTable[2] == 0xC181 && ArcTable[3] == 0x0140);
static_assert(ArcTable[0x80] == 0xA001);
static_assert(XmodemTable[1] == 0x1021 && XmodemTable[2] == 0x2042 && XmodemTable[3] == 0x3063);

}  // namespace

uint16_t crcArc(uint8_t leadByte, const uint8_t* block, uint16_t count) {
    uint16_t state = ArcTable[leadByte];
    for (uint16_t i = 0; i < count; ++i)
        state = static_cast<uint16_t>(ArcTable[(state ^ block[i]) & 0xFF] ^ (state >> 8));
    return state;
}

uint16_t crcXmodem(uint16_t start, const uint8_t* block, uint16_t count) {
    uint16_t state = start;
    uint16_t i = 0;
    // The state reaches only the first two of every four bytes.
    for (; count - i >= 4; i = static_cast<uint16_t>(i + 4)) {
        const unsigned a = block[i] ^ (state >> 8), b = block[i + 1] ^ (state & 0xFFu);
        state = static_cast<uint16_t>(XmodemTables[3][a] ^ XmodemTables[2][b] ^
                                      XmodemTables[1][block[i + 2]] ^ XmodemTables[0][block[i + 3]]);
    }
    for (; i < count; ++i)
        state = static_cast<uint16_t>(XmodemTable[((state >> 8) ^ block[i]) & 0xFF] ^ (state << 8));
    return state;
}
