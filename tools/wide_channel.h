// The wide channel: frames drawn at random, every frame on its own, from
// every kind the monitor decodes, for make_bench_frames (the second mix of
// the whole-program benchmark). See wide_channel.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "support/ax25_builder.h"

// Calls onPayload with exactly `frames` KISS payloads (command byte and
// frame, as between two FENDs). The same seed gives the same payloads.
void wideChannel(long frames, uint64_t seed, const std::function<void(const ax25::Bytes&)>& onPayload);
