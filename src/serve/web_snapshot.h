// What the web view shows besides the live lines: the counters and tables
// as the receive loop published them last, once a second. A plain value of
// fixed size; the server reads its own copy of it.
#pragma once

#include <array>
#include <cstdint>

#include "serve/channel_load.h"
#include "serve/heard_stations.h"
#include "serve/web_options.h"
#include "spy/spy_state.h"
#include "util/str255.h"

// The kinds frames are counted by: I, UI, other supervisory (S) and
// unnumbered (U) frames, and damaged ones (SMACK check failed, address field
// cut or malformed, control or PID missing).
enum class FrameClass : uint8_t { I, UI, S, U, Damaged };
constexpr int FrameClasses = 5;

struct PortCounts {
    std::array<uint64_t, FrameClasses> frames{};
    std::array<uint64_t, FrameClasses> bytes{};
};

// What the receive loop keeps for the web between two publications.
struct WebTables {
    HeardStations stations;
    ChannelLoad load;
    std::array<PortCounts, KissPorts> ports{};
    uint64_t frames = 0;  // data frames of every port, counted as they arrive
};

// One row of the connection table (status page 4) with its statistics.
struct ConnectionRow {
    struct Direction {
        int32_t netBytes = 0, grossBytes = 0, netFrames = 0, grossFrames = 0, lost = 0;
    };
    uint8_t slot = 0;
    int32_t id = 0;
    Text<9> firstSource;
    Text<9> firstDestination;
    Text<80> spyFileName;
    bool fileWritten = false;  // the spy file was made for it
    // [1] frames sent by firstSource, [0] by the other station.
    std::array<Direction, 2> directions{};
};

// A status window row: its 79 cells.
struct StatusRow {
    std::array<uint8_t, 79> ch{};
    std::array<uint8_t, 79> attr{};
};
// The rows of status page 1 shown above the live lines: the switches with
// their counters, and the two rows of further switches.
constexpr int WebStatusRows = 3;

struct WebSnapshot {
    uint64_t version = 0;     // grows with every publication
    int64_t publishedAt = 0;  // Unix microseconds
    int64_t startedAt = 0;
    std::array<StatusRow, WebStatusRows> status{};
    std::array<int32_t, 256> protocolCounters{};
    bool linkUp = false;
    uint32_t linkReconnects = 0;
    int16_t openSpyCount = 0;
    int32_t broadcastFrames = 0;
    int32_t broadcastMails = 0;
    int32_t broadcastGivenUp = 0;
    int32_t bulletinsStarted = 0;
    int32_t bulletinsMailed = 0;
    int32_t mailsNotStored = 0;
    uint64_t spyBytesLost = 0;
    // The frame database's and MQTT's counters, when the run has them.
    struct OutputCounters {
        bool on = false;
        bool working = false;  // writing, connected
        uint64_t done = 0;     // frames written, published
        uint64_t dropped = 0;  // beyond the queue's bound
        uint64_t queued = 0;
        bool operator==(const OutputCounters&) const = default;
    } database, mqtt;
    // Index files are HTML (IdxHTML): SPY_IDX.HTM, else SPY_IDX.TXT.
    bool idxHtml = true;
    uint8_t connectionCount = 0;
    std::array<ConnectionRow, ConnectionSlots> connections{};
    WebTables tables;
};
