#include "link/kiss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/ax25_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> decodeAll(const Bytes& stream, KissDecoder& kiss) {
    std::vector<Bytes> frames;
    kiss.feedAll(stream.data(), stream.size(),
                 [&](const uint8_t* f, int32_t n) { frames.emplace_back(f, f + n); });
    return frames;
}

std::vector<Bytes> decodeAll(const Bytes& stream) {
    KissDecoder kiss;
    return decodeAll(stream, kiss);
}

// Feeds the stream in random chunks (byte by byte in the first round), as
// the receive loop does, and expects the frames.
void splitsGiveTheFrames(const Bytes& stream, const std::vector<Bytes>& frames, std::mt19937& rng);

struct KissCase {
    const char* what;
    Bytes stream;
    std::vector<Bytes> frames;
};

TEST(KissDecoder, FramingAndEscapes) {
    const std::vector<KissCase> cases = {
        {"empty frame between two FENDs is ignored",
         {0xC0, 0xC0, 0x00, 0x41, 0x42, 0xC0},
         {{0x00, 0x41, 0x42}}},
        {"a single byte between FENDs is dropped and not carried over",
         {0xC0, 0x41, 0xC0, 0x00, 0x42, 0xC0},
         {{0x00, 0x42}}},
        {"two bytes make a frame", {0xC0, 0x00, 0x01, 0xC0}, {{0x00, 0x01}}},
        {"FESC TFEND and FESC TFESC stand for C0 and DB",
         {0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0x07, 0xC0},
         {{0x00, 0xC0, 0xDB, 0x07}}},
        {"FESC before another byte adds nothing", {0xC0, 0x00, 0xDB, 0x41, 0x42, 0xC0}, {{0x00, 0x42}}},
        {"TFEND and TFESC without FESC are ordinary bytes",
         {0xC0, 0x00, 0xDC, 0xDD, 0xC0},
         {{0x00, 0xDC, 0xDD}}},
        {"the escape flag survives FEND",
         {0xC0, 0x00, 0x41, 0xDB, 0xC0, 0xDC, 0x42, 0xC0},
         {{0x00, 0x41}, {0xC0, 0x42}}},
        {"bytes before the first FEND form a frame too", {0x00, 0x41, 0xC0}, {{0x00, 0x41}}},
        {"an unfinished frame is not delivered", {0xC0, 0x00, 0x41, 0x42}, {}},
        {"SMACK command byte passes unchanged", {0xC0, 0x80, 0x01, 0x02, 0xC0}, {{0x80, 0x01, 0x02}}},
    };
    for (const KissCase& c : cases) EXPECT_EQ(decodeAll(c.stream), c.frames) << c.what;
}

TEST(KissDecoder, AllByteValuesRoundTripWithAndWithoutLeadingFend) {
    Bytes frame;
    for (int i = 0; i < 256; ++i) frame.push_back(static_cast<uint8_t>(i));
    Bytes stream = ax25::kissFrame(frame);
    EXPECT_EQ(decodeAll(stream), std::vector<Bytes>{frame});
    Bytes noLead(stream.begin() + 1, stream.end());
    EXPECT_EQ(decodeAll(noLead), std::vector<Bytes>{frame});
}

// The special values plenty (one byte in two) and sparse (one in 32, so
// that they fall on every place of the runs of plain bytes that feed()
// looks through eight at a time).
TEST(KissDecoder, RandomChunkSplitsGiveTheSameFrames) {
    for (uint32_t spread : {8u, 128u}) {
        std::mt19937 rng(4711);
        std::vector<Bytes> frames;
        Bytes stream;
        for (int f = 0; f < 200; ++f) {
            Bytes frame(2 + rng() % 300);
            for (uint8_t& b : frame) {
                const uint32_t r = rng() % spread;
                b = r == 0   ? 0xC0
                    : r == 1 ? 0xDB
                    : r == 2 ? 0xDC
                    : r == 3 ? 0xDD
                             : static_cast<uint8_t>(rng());
            }
            frames.push_back(frame);
            Bytes e = ax25::kissFrame(frame);
            stream.insert(stream.end(), e.begin(), e.end());
        }
        splitsGiveTheFrames(stream, frames, rng);
    }
}

void splitsGiveTheFrames(const Bytes& stream, const std::vector<Bytes>& frames, std::mt19937& rng) {
    for (int round = 0; round < 20; ++round) {
        KissDecoder kiss;
        std::vector<Bytes> got;
        std::size_t pos = 0;
        while (pos < stream.size()) {
            std::size_t chunk = round == 0 ? 1 : 1 + rng() % 700;
            if (chunk > stream.size() - pos) chunk = stream.size() - pos;
            // feed() stops after each frame; the caller goes on with the rest.
            std::size_t done = 0;
            while (done < chunk) {
                done += kiss.feed(stream.data() + pos + done, chunk - done);
                if (kiss.frameReady()) got.emplace_back(kiss.frame(), kiss.frame() + kiss.frameLength());
            }
            pos += chunk;
        }
        ASSERT_EQ(got, frames) << "round " << round;
    }
}

TEST(KissDecoder, FramesOverFiveHundredBytesAreDroppedWhole) {
    Bytes exact(500, 0x41), over(501, 0x42);
    exact[0] = over[0] = 0x00;
    Bytes stream = ax25::kissFrame(exact);
    Bytes e2 = ax25::kissFrame(over);
    stream.insert(stream.end(), e2.begin(), e2.end());
    Bytes next = ax25::kissFrame({0x00, 0x43});
    stream.insert(stream.end(), next.begin(), next.end());

    KissDecoder kiss;
    std::vector<Bytes> frames = decodeAll(stream, kiss);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], exact);
    EXPECT_EQ(frames[1], (Bytes{0x00, 0x43}));
    EXPECT_EQ(kiss.droppedTooLong(), 1u);

    // Escaped bytes count after unescaping: 250 escaped FENDs are 500 bytes.
    Bytes escaped(500, 0xC0);
    escaped[0] = 0x00;
    EXPECT_EQ(decodeAll(ax25::kissFrame(escaped)), std::vector<Bytes>{escaped});
}

TEST(KissDecoder, ResetDropsThePartFrameAndTheEscapeFlag) {
    KissDecoder kiss;
    Bytes part{0xC0, 0x00, 0x41, 0xDB};
    decodeAll(part, kiss);
    EXPECT_EQ(kiss.collected(), 2);
    EXPECT_TRUE(kiss.escapePending());
    kiss.reset();
    EXPECT_EQ(decodeAll({0xDC, 0x42, 0xC0}, kiss), std::vector<Bytes>{(Bytes{0xDC, 0x42})});
}

}  // namespace
