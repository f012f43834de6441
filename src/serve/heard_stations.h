// The stations heard: every source of a whole frame, with when it was first
// and last heard, its frames and bytes, the path of its last frame (direct,
// or via which digipeaters, with their H bits), its last destination and
// KISS port, and for APRS stations the last position with its symbol and
// comment and the last APRS packet.
//
// At most MaxHeardStations are kept: a new station takes the place of the
// least recently heard one. Lookup is by a hash of the callsign with chains
// through the fixed table; nothing is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoders/aprs.h"
#include "decoders/ax25_raw.h"
#include "util/str255.h"

constexpr int MaxHeardStations = 1000;
// The last APRS packet's information field is kept up to this length (a
// position report with its comment is some 60 bytes), the comment of a
// position report up to the 43 characters APRS gives it.
constexpr std::size_t HeardPacketMax = 100;
constexpr std::size_t HeardCommentMax = 43;

struct HeardStation {
    Text<9> call;  // "CALL" or "CALL-SSID"
    Text<9> destination;
    uint8_t port = 0;
    uint8_t pathCount = 0;
    uint8_t repeated = 0;  // bit i: digipeater i has repeated the frame (H bit)
    std::array<Text<9>, MaxDigipeaters> path{};
    int64_t firstHeard = 0;  // Unix microseconds
    int64_t lastHeard = 0;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    // Which station was heard least recently: the frame count when it was
    // last heard (arrival times of a capture need not grow).
    uint64_t heardOrder = 0;

    // APRS: the last position report of the station itself.
    bool hasPosition = false;
    int32_t latitude = 0;  // 1/10000 minute, north positive
    int32_t longitude = 0;
    char symbolTable = 0;
    char symbolCode = 0;
    int64_t positionHeard = 0;
    // The last APRS packet (its information field, cut at HeardPacketMax)
    // and the comment of the last position report (cut at its room).
    uint8_t packetLength = 0;
    std::array<uint8_t, HeardPacketMax> packet{};
    uint8_t commentLength = 0;
    std::array<uint8_t, HeardCommentMax> comment{};

    std::string_view packetView() const {
        return std::string_view(reinterpret_cast<const char*>(packet.data()), packetLength);
    }
    std::string_view commentView() const {
        return std::string_view(reinterpret_cast<const char*>(comment.data()), commentLength);
    }
};

// Kinds of APRS packets whose position is the sender's own (an object or
// item stands for something else), with a position that could be read.
bool ownPosition(const AprsRecord& r);

class HeardStations {
public:
    HeardStations() { clear(); }
    void clear();

    // A whole data frame (frame.whole()), arrived at `arrival` (Unix
    // microseconds); aprs: its APRS packet when it is one, else null.
    void heard(const Ax25Frame& frame, int64_t arrival, const AprsRecord* aprs);

    int count() const { return count_; }
    // Stations in the order their places were taken (0 .. count()-1).
    const HeardStation& at(int i) const { return stations_[static_cast<std::size_t>(i)]; }
    // The station of a callsign ("CALL-SSID"), or null.
    const HeardStation* find(std::string_view call) const;

private:
    static constexpr std::size_t Buckets = 1024;
    static uint32_t hashOf(std::string_view call);
    int16_t indexOf(std::string_view call, uint32_t hash) const;
    int16_t take(std::string_view call, uint32_t hash);
    void unlink(int16_t index);

    std::array<HeardStation, MaxHeardStations> stations_{};
    std::array<int16_t, MaxHeardStations> next_{};  // chain within a bucket; -1 ends
    std::array<uint32_t, MaxHeardStations> hash_{};
    std::array<int16_t, Buckets> heads_{};
    int count_ = 0;
    uint64_t order_ = 0;
};
