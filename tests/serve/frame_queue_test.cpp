// The frames' queue of the database writer and MQTT: which frames count as
// dropped when the queue is full while its consumer holds some of them, the
// wake-up of a consumer that polls, and the two lines the receive loop shows
// of them.
#include "serve/frame_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>

namespace {

const uint8_t Byte = 0xC0;

void pushFrames(FrameQueue& q, int n) {
    for (int i = 0; i < n; ++i) q.push(ByteReader(&Byte, 1), FrameReading{});
}

TEST(FrameQueue, OnlyFramesThatNeverWentOutCountAsDropped) {
    QueuedFrame block[8];
    {
        // Nothing read: the two oldest are dropped.
        FrameQueue q(4);
        pushFrames(q, 6);
        EXPECT_EQ(q.dropped(), 2u);
        EXPECT_EQ(q.head(), 2u);
    }
    {
        // Read, dropped while the consumer writes them, then stored: none lost.
        FrameQueue q(4);
        pushFrames(q, 4);
        uint64_t number = q.head();
        ASSERT_EQ(q.read(number, block, 4), 4u);
        pushFrames(q, 2);
        q.release(number, number + 4);
        EXPECT_EQ(q.dropped(), 0u);
        EXPECT_EQ(q.head(), 4u);
    }
    {
        // One transaction of two blocks: frames 0 and 1 read, 0 to 3 dropped,
        // the second block starts at 4. Frames 2 and 3 are lost.
        FrameQueue q(4);
        pushFrames(q, 4);
        uint64_t number = 0;
        ASSERT_EQ(q.read(number, block, 2), 2u);
        pushFrames(q, 4);
        uint64_t next = number + 2;
        ASSERT_EQ(q.read(next, block, 2), 2u);
        ASSERT_EQ(next, 4u);
        q.release(0, next + 2, next - (number + 2));
        EXPECT_EQ(q.dropped(), 2u);
        EXPECT_EQ(q.head(), 6u);
    }
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == sizeof count;
}

// MQTT's thread waits in poll() on its broker and on the queue at once.
TEST(FrameQueue, APollingConsumerIsWokenOnceTheFramesItAskedForAreHeld) {
    const int fd = ::eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    FrameQueue q(16);
    q.setWakeFd(fd);
    pushFrames(q, 2);
    EXPECT_FALSE(readable(fd));  // nobody asked
    EXPECT_FALSE(q.armWake(2));  // already held: nothing armed
    EXPECT_TRUE(q.armWake(4));
    pushFrames(q, 1);
    EXPECT_FALSE(readable(fd));
    pushFrames(q, 1);
    EXPECT_TRUE(readable(fd));
    pushFrames(q, 4);
    EXPECT_FALSE(readable(fd));  // one write for one request
    q.wake();
    EXPECT_TRUE(readable(fd));
    ::close(fd);
}

TEST(DropReport, OneLineWhenDropsBeginAndTheirCountOnceQuietOrAtTheEnd) {
    FrameQueue q(4);
    DropReport report;
    Str255 line;
    auto take = [&](bool working, bool ended, int64_t ms) {
        line = "";
        return report.take(q, "Datenbank f.db", "es wird wieder geschrieben", working, ended, ms, line);
    };
    pushFrames(q, 4);
    EXPECT_FALSE(take(true, false, 0));  // full, nothing dropped yet
    pushFrames(q, 3);
    ASSERT_TRUE(take(true, false, 100));
    EXPECT_EQ(line, "Datenbank f.db: Warteschlange voll (4 Frames), die \x84ltesten werden verworfen");
    pushFrames(q, 2);  // still dropping: no more lines
    EXPECT_FALSE(take(true, false, 1000));
    EXPECT_FALSE(take(true, false, 1000 + DropReport::QuietMs - 1));
    EXPECT_FALSE(take(false, false, 5000));  // quiet, but the output does not work
    ASSERT_TRUE(take(true, false, 5000));
    EXPECT_EQ(line, "Datenbank f.db: 5 Frames verworfen, es wird wieder geschrieben");
    EXPECT_FALSE(take(true, false, 9000));

    // Dropping again until the end: the count of this time only.
    pushFrames(q, 7);
    ASSERT_TRUE(take(true, false, 9100));
    EXPECT_FALSE(take(true, false, 9200));
    ASSERT_TRUE(take(false, true, 9300));
    EXPECT_EQ(line, "Datenbank f.db: 7 Frames verworfen");
    EXPECT_FALSE(take(false, true, 9400));
}

}  // namespace
