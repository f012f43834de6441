// The frames of the sample channel (see sample_channel.cpp), built with the
// frame builders of the tests.
#pragma once

#include <functional>

#include "support/ax25_builder.h"

// Calls onPayload with every KISS payload (command byte and frame, as
// between two FENDs) of one round of the channel; round 0 is the first.
// Returns the number of payloads.
long sampleRound(int round, const std::function<void(const ax25::Bytes&)>& onPayload);
// Calls onPayload with every KISS payload (command byte and frame, as
// between two FENDs) of the channel, round after round, until at least
// wantedFrames have gone out and at least three rounds have been played.
// Returns the number of payloads. The same on every run.
long sampleChannel(long wantedFrames, const std::function<void(const ax25::Bytes&)>& onPayload);
