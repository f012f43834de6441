// The frames the receive loop hands to an output that works in a thread of
// its own (the frame database, MQTT): a bounded queue of fixed slots, each
// holding one frame's bytes as the KISS decoder delivered them with the
// time it arrived and how the loop read it. The loop only copies a frame in
// (under the lock, for that copy); when the queue is full the oldest frame
// is dropped and counted, so the loop never waits for the consumer. A frame
// stays in the queue until the consumer releases it, once it is stored or
// sent: what failed to go out waits, and is tried again.
//
// Frames are numbered as they come; the consumer reads them by number and
// releases a prefix. The slots are allocated once and touched only as they
// fill.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "decoders/ax25_raw.h"
#include "link/kiss.h"
#include "util/byte_reader.h"
#include "util/local_time.h"
#include "util/str255.h"

// How the loop read a frame, so that a consumer reads it alike.
struct FrameReading {
    int64_t unixMicros = 0;  // arrival, Unix microseconds (UTC)
    LocalTime local;         // arrival, local time
    int16_t utcOffsetMinutes = 0;
    KissHighBit high = KissHighBit::Smack;
    bool extended = false;  // read again with the two-byte control field of a modulo-128 link
};

struct QueuedFrame {
    FrameReading reading;
    uint16_t length;
    uint8_t bytes[KissDecoder::MaxFrame];

    ByteReader view() const { return ByteReader(bytes, length); }
    // The frame read as the loop read it; its views point into this slot.
    void read(Ax25Frame& frame) const;
};

class FrameQueue {
public:
    static constexpr std::size_t DefaultCapacity = 10'000;

    explicit FrameQueue(std::size_t capacity = DefaultCapacity);
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // --- the receive loop ----------------------------------------------------
    // A frame in; the oldest is dropped when the queue is full.
    void push(ByteReader bytes, const FrameReading& reading);
    // Waits until there is room or `timeoutMs` passed; for a file read at
    // full speed, which may wait for a consumer that keeps up. True when
    // there is room.
    bool waitForRoom(int timeoutMs);

    // --- the consumer --------------------------------------------------------
    // The number of the oldest frame held, and of the next to come.
    uint64_t head() const;
    uint64_t tail() const;
    std::size_t size() const;
    // Copies frame `number` out; a number already dropped moves on to the
    // oldest held. False when there is no such frame yet.
    bool read(uint64_t& number, QueuedFrame& out) const;
    // Copies up to `room` frames from `number` on into out (one lock for
    // them all); their count, 0 when there is none yet. `number` becomes
    // the number of the first one copied.
    std::size_t read(uint64_t& number, QueuedFrame* out, std::size_t room) const;
    // The frames from `first` (as read) up to before `end` are done with:
    // stored or sent. Those of them dropped after they were read went out
    // after all and are not counted as dropped. A consumer that found frames
    // dropped before it read them passes the first it read after them, and
    // as `skipped` the number of those it found so later on (they are lost).
    void release(uint64_t first, uint64_t end, uint64_t skipped = 0);
    // Waits until `count` frames are held, the time is up or wake() is
    // called.
    void waitFor(std::size_t count, int timeoutMs);
    void wake();
    // For a consumer that waits in poll() on more than the queue: `fd` (an
    // eventfd) is written where waitFor would be woken. armWake asks for one
    // write once `count` frames are held, and is false when they already
    // are (nothing armed).
    void setWakeFd(int fd) { wakeFd_ = fd; }
    bool armWake(std::size_t count);

    // Frames dropped for want of room, ever.
    uint64_t dropped() const;
    std::size_t capacity() const { return capacity_; }

private:
    void notifyConsumer();

    std::size_t capacity_;
    std::unique_ptr<QueuedFrame[]> slots_;
    mutable std::mutex mutex_;
    std::condition_variable consumer_, room_;
    uint64_t head_ = 0, tail_ = 0;
    uint64_t dropped_ = 0;
    // The consumer waits for this many frames (0: it does not wait); the
    // loop wakes it only then.
    std::size_t wanted_ = 0;
    bool woken_ = false;
    bool roomWanted_ = false;
    int wakeFd_ = -1;
    // Whether the queue is full, for the loop to see without the lock.
    std::atomic<bool> full_{false};
};

// The steady clock in milliseconds: the writer threads' own timing (a
// transaction a second, back-off, the drop lines), apart from the frame times.
int64_t monotonicMs();

// What the receive loop says of a queue's dropped frames: one line when
// frames begin to be dropped, and one with their count once the output works
// again and none has been dropped for QuietMs (a link that keeps the queue
// full gets the count at the end), or at the end of the run.
class DropReport {
public:
    static constexpr int64_t QuietMs = 2000;

    // output: "Datenbank f.db", "MQTT mqtt://host:1883"; resumed: what the
    // output does again ("es wird wieder geschrieben"). working: the output
    // writes or sends; ended: its thread has stopped. False when there is
    // nothing to say.
    bool take(const FrameQueue& queue, std::string_view output, std::string_view resumed, bool working,
              bool ended, int64_t nowMs, Str255& line);

private:
    uint64_t before_ = 0;  // the count before the drops began
    uint64_t seen_ = 0;    // the count last seen, and when it changed
    int64_t seenMs_ = 0;
    bool dropping_ = false;
};
