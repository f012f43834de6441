// Hand-off points of the session spy: the connection table follows every
// station pair whose frames carry a PID.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "decoders/header_line.h"
#include "platform/status_hooks.h"
#include "platform/text_screen.h"
#include "spy/bulletin_sink.h"
#include "util/byte_reader.h"
#include "util/local_time.h"

class DataDir;

constexpr int ConnectionSlots = 20;

struct SpyState {
    int16_t openSpyCount = 0;
    int16_t lastSpySlot = 0;
    int32_t bulletinsStarted = 0;
    int32_t bulletinsMailed = 0;
};

// What the spy reaches.
struct SpyEnv {
    DataDir& dir;
    Console& con;
    Settings& settings;
    StatusHooks& status;
    BulletinSink& bulletins;
};

void clearConnectionTable(SpyState& spy);
void spyFrame(SpyState& spy, const SpyEnv& env, const FrameInfo& info, ByteReader body, const LocalTime& now);
void closeAllConnections(SpyState& spy, const SpyEnv& env, const LocalTime& now);
// Slot 1..20 is free (holds no followed pair).
bool connectionSlotFree(const SpyState& spy, int slot);
// The slot's connection identifier (0 when free).
int32_t connectionId(const SpyState& spy, int slot);
// Statistics lines of one slot (status page 4).
void writeConnectionStatistics(const SpyState& spy, Console& con, int slot);
// The connection list of the N key.
void writeConnectionList(SpyState& spy, const SpyEnv& env);
