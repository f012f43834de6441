// What the receive loop does with each complete KISS frame.
#pragma once

#include <cstdint>

#include "decoders/ax25_raw.h"
#include "platform/platform.h"

struct ProgramState;

// frame: the frame as the frame reader read it (readFrame), whose bytes are
// those between two FENDs, command byte first. arrival: when its last byte
// came in; everything that shows or records the frame's time takes it from
// here.
void processFrame(ProgramState& st, const Ax25Frame& frame, const Moment& arrival);
// The same for the bytes of a frame (count >= 2), read here.
void processFrame(ProgramState& st, const uint8_t* frame, int32_t count, const Moment& arrival);
// The same for a frame that arrives now (by the program's clock).
void processFrame(ProgramState& st, const uint8_t* frame, int32_t count);

// The state of every broadcast slot that received chunks a second or more
// after its state was last written goes to its state file (by the
// monotonic clock). After every frame and while the link is idle.
void keepBroadcastStatesCurrent(ProgramState& st);

// The one reading of a frame's bytes, as the monitored KISS port asks it to
// be read and as its link uses the control field (the table of modulo-128
// links notes the frame here, once, whatever port it is of); every output
// of the frame reads it from `out`. Watching every port, bit 7 of the command byte is the SMACK flag once a
// SMACK frame with matching check bytes has come: a TNC that speaks SMACK sends every frame so, and a damaged
// one is then no frame of ports 8-15.
void readFrame(ProgramState& st, ByteReader bytes, Ax25Frame& out);
// How readFrame reads bit 7 of the next frame's command byte (a consumer
// in another thread reads the frame again alike).
KissHighBit frameReading(const ProgramState& st);

// False for a frame the program leaves aside, which it then counts: with
// --kiss-port N one of another port, which is neither shown nor passed on
// (its line for other programs included). A frame that starts like an IPv4
// datagram is no port's and is taken.
bool takesFrame(ProgramState& st, const Ax25Frame& frame);
