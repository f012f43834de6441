// The connection table: every station pair whose frames carry a PID is
// followed in one of 20 slots. Per direction the spy counts frames and
// bytes, recognises frames sent again by their fingerprint, and puts the
// bodies back into sequence order in a ring of eight places indexed by
// N(S); from there they go, in that order, to the pair's spy file and to
// the bulletin detector. The table works whether or not `Spy` is on: `Spy`
// decides only whether files are written and the open and close messages
// appear.
//
// Bodies are written out when their place is needed again, in runs of at
// most seven, so that the frame just before the newest stays in the ring
// for repeat detection. Wherever the next I frame written does not follow
// the last one written, frames were lost: one gap is marked per hole, in the
// file and to the detector (as an empty line), and counted as `lost`.
// Frames without N(S) (UI frames) take the place after the last one written
// and can be written in an order different from their arrival; they mark
// no gaps, and do not hide one: the next I frame is held to the last I frame
// written before them.
//
// The N(S) is the frame reader's. On a modulo-128 link (ax25_raw.h) it runs
// from 0 to 127: the eight places are indexed by it modulo 8 and each keeps
// its frame's full number, a repeat is the same text under the same number,
// a run written out holds numbers that follow each other, and each missing
// number is one gap marker, at most seven for one break. A frame sent again
// after its place has been taken by a newer one (a go-back-N resend of a
// window above eight) cannot be told from a new one: it is written again,
// after what is held up to that newer frame, and without a marker. A
// numbered frame of the other modulus begins a new session: what the
// direction holds is written out, and its numbers start again.
#pragma once

#include <cstdint>
#include <string_view>

#include "decoders/header_line.h"
#include "spy/spy_state.h"
#include "util/byte_reader.h"
#include "util/local_time.h"
#include "util/program_exit.h"

// The first exit code raised while connections are being closed; the
// closing goes on, and the code is raised once all are closed.
struct PendingExit {
    bool raised = false;
    ProgramExit first{0};
    void note(const ProgramExit& e) {
        if (!raised) {
            raised = true;
            first = e;
        }
    }
    void raiseIfAny() const {
        if (raised) throw first;
    }
};

// The identifier of a station pair, the same for both directions: over the
// positions i of the two callsigns padded with blanks to the longer length,
// the sum of (16384 * i) mod 65536 and the product of the two character
// codes taken as a signed 16-bit number. Different pairs may share one.
int32_t connectionIdOf(std::string_view destination, std::string_view source);

// Start-up: the table empty, the counters 0, no spy file open.
void clearConnectionTable(SpyState& st);

// One frame with a PID, after it was shown, and its N(S) as the frame
// reader read it. `now` is its time of arrival.
void spyFrame(SpyState& st, const SpyEnv& env, const FrameInfo& info, const FrameSequence& sequence,
              ByteReader body, const LocalTime& now);

// Writes out the bodies held in places first..last (inclusive, counted
// upward modulo 8; first = last + 1 covers all eight) of one direction of a
// slot, marking a gap before an I frame's body that does not follow the
// last one written. With `pending`, an exit code raised by the bulletin detector is
// kept there and the writing goes on.
void flushRange(SpyState& st, const SpyEnv& env, int slot, int direction, uint8_t first, uint8_t last,
                const LocalTime& now, PendingExit* pending = nullptr);

// The slot to close when the table is full: the least recently active pair
// that has never carried an I frame (beacons, NODES, APRS), and only when
// every pair has, the least recently active of all; on equal activity the
// lower slot. 0 when no slot is in use.
int evictionCandidate(const SpyState& st);

// Writes out everything one direction of a slot holds, from the frame
// after the last one written: the eight places in their order, or on a
// modulo-128 link the frames in the order of their numbers (closing a
// connection).
void flushDirection(SpyState& st, const SpyEnv& env, int slot, int direction, const LocalTime& now,
                    PendingExit* pending = nullptr);

// Slot 1..20 holds no followed pair (any other number counts as free).
bool connectionSlotFree(const SpyState& st, int slot);
// The slot's connection identifier (0 when free).
int32_t connectionId(const SpyState& st, int slot);

constexpr std::string_view ConnectionStatisticsHeading =
    "Nr. netto/brutto      netto/Brutto/Verlust       ID      Calls";

// The statistics lines of one slot (status page 4); nothing for a free slot.
void writeConnectionStatistics(const SpyState& st, Console& con, int slot);
// The heading and every used slot's statistics, pausing whenever the
// traffic window is full (the N key and the closing of all connections).
void writeConnectionList(SpyState& st, const SpyEnv& env);
