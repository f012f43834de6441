// The generators' deterministic mixing: xorshift64, so that a seed always
// gives the same channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct ChannelRng {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    }
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
    bool chance(int percent) { return range(1, 100) <= percent; }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& from) {
        return from[static_cast<std::size_t>(range(0, static_cast<int>(N) - 1))];
    }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
};
