// One client's live stream (/events) as Server-Sent Events:
//
//   retry: 3000                               first: reconnect after 3 s
//   event: status / data: [[[attr,"text"]...]...]   the status rows when they change
//   id: 123 / data: {"seq":123,"f":7,"r":[[27,"..."]]}   each display line
//   event: lost / data: 42                    lines gone before this stream read them
//   : keep-alive                              a comment after 15 s of nothing else
//
// The stream reads the line ring from its own position; it never holds up
// the receive loop. A stream that reads more slowly than lines arrive finds
// the oldest gone: it says how many and goes on from the oldest line held.
// What it formatted but could not hand out yet waits in its own bounded
// buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serve/line_ring.h"
#include "serve/web_publisher.h"

// The events of the newest lines as formatted, shared by the streams of one
// thread: each line is formatted once however many clients stream it. A
// fixed block (64 KB, some 250 events) and an index; a stream that falls
// further behind formats its lines itself.
class EventCache {
public:
    EventCache();
    // The event of line seq, or empty when it is not kept.
    std::string_view find(uint64_t seq) const;
    void store(uint64_t seq, std::string_view event);

private:
    static constexpr std::size_t Bytes = 64 * 1024;
    static constexpr std::size_t Entries = 512;
    struct Entry {
        uint64_t seq = UINT64_MAX;
        uint64_t position = 0;  // in the stream of bytes stored
        uint32_t size = 0;
    };
    std::unique_ptr<Entry[]> entries_;
    std::unique_ptr<char[]> bytes_;
    uint64_t stored_ = 0;
};

class EventStream {
public:
    static constexpr int64_t KeepAliveMs = 15'000;

    // cache: the events already formatted for other streams of the same
    // thread (null: none).
    EventStream(const WebPublisher& publisher, uint64_t from, int64_t nowMs, EventCache* cache = nullptr);

    // Up to max bytes of the stream into buf; 0 when there is nothing to
    // send now (then pending() says when there is).
    std::size_t fill(char* buf, std::size_t max, int64_t nowMs);
    // Something waits to be sent: new lines, new status rows, formatted
    // bytes not handed out yet, or a keep-alive that is due.
    bool pending(int64_t nowMs) const;

    // The next line to send (read from any thread).
    uint64_t position() const { return cursor_.load(std::memory_order_relaxed); }
    // Lines lost since the last call.
    uint64_t takeLost() {
        const uint64_t n = lostSinceAsked_;
        lostSinceAsked_ = 0;
        return n;
    }

private:
    // Lines are copied out of the ring this many bytes at a time (a dozen
    // lines of the usual length, a long one at least).
    static constexpr std::size_t CopyBytes = LineRecord::MaxSize + 1024;
    static constexpr std::size_t FormatTarget = 8 * 1024;
    void format(int64_t nowMs);

    bool fromCache();
    bool formatLines();

    const WebPublisher& publisher_;
    EventCache* cache_;
    std::atomic<uint64_t> cursor_;
    uint64_t statusVersion_ = UINT64_MAX;
    bool started_ = false;
    int64_t lastSentMs_;
    uint64_t lostSinceAsked_ = 0;
    std::string out_;
    std::size_t outAt_ = 0;
    std::unique_ptr<uint8_t[]> records_;
    std::unique_ptr<DisplayLine> line_;
};
