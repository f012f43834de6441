// The channel's load for the last 24 hours, minute by minute: frames,
// bytes, damaged frames, and the time the frames took on the air at the
// radio's bit rate. A frame's airtime is its AX.25 bytes plus the two check
// bytes and two flags, eight bits each, at the bit rate of its KISS port
// (bit stuffing and the transmitter's delay are not counted). One place per
// minute of the day, reused from one day to the next; nothing is allocated.
#pragma once

#include <array>
#include <cstdint>

constexpr int LoadMinutes = 24 * 60;

struct LoadMinute {
    int64_t minute = -1;  // minutes since 1970 (UTC); -1: empty
    uint32_t frames = 0;
    uint32_t damaged = 0;
    uint64_t bytes = 0;
    uint64_t airMicros = 0;
};

struct ChannelLoad {
    std::array<LoadMinute, LoadMinutes> minutes{};
    int64_t newest = -1;  // the latest minute counted

    // A frame of `bytes` AX.25 bytes (damaged or whole) that arrived at
    // `arrival` (Unix microseconds), at `baud` bits per second on the air.
    // Frames of minutes older than the day kept are not counted.
    void add(int64_t arrival, uint64_t bytes, bool damaged, uint32_t baud);

    // The counts of one minute; an empty one when the day has moved on.
    LoadMinute at(int64_t minute) const;
};

// Microseconds a frame of `bytes` AX.25 bytes takes on the air at `baud`.
uint64_t airtimeMicros(uint64_t bytes, uint32_t baud);
