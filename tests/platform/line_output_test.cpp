// The output block's UTF-8: every byte value as its glyph, wherever it stands
// in a run (the printable ASCII runs are copied eight bytes at a time).
#include "platform/line_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct Collected {
    std::string bytes;
    static void drain(void* owner, LineOutput& out) {
        static_cast<Collected*>(owner)->bytes.append(out.pending());
        out.consumed(out.pending().size());
    }
};

std::string glyphsOf(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        const Utf8Glyph& g = cp437Utf8(static_cast<uint8_t>(c));
        out.append(g.bytes, g.size);
    }
    return out;
}

TEST(LineOutput, EveryByteAnywhereInARunIsItsGlyph) {
    std::mt19937 random(437);
    Collected collected;
    LineOutput out(false, Collected::drain, &collected);
    std::string expected;
    // Each byte value at each place of an otherwise printable run, then random runs.
    for (int value = 0; value < 256; ++value)
        for (std::size_t place = 0; place < 20; ++place) {
            std::string run(20, 'a');
            run[place] = static_cast<char>(value);
            out.put(run, 0x07);
            expected += glyphsOf(run);
        }
    for (int n = 0; n < 2000; ++n) {
        std::string run(random() % 40, ' ');
        for (char& c : run) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 0x20 + random() % 95);
        out.put(run, 0x07);
        expected += glyphsOf(run);
    }
    out.endLine();
    out.flush();
    EXPECT_EQ(collected.bytes, expected + "\n");
}

}  // namespace
