// The range list of a broadcast slot: which bytes of a file have arrived.
#include <gtest/gtest.h>

#include <vector>

#include "mail/broadcast.h"

namespace {

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

BroadcastSlot slotWith(const Ranges& ranges) {
    BroadcastSlot s;
    s.fileNumber = 1;
    for (const auto& r : ranges) s.ranges[s.rangeCount++] = ReceivedRange{r.first, r.second};
    return s;
}

Ranges rangesOf(const BroadcastSlot& s) {
    Ranges out;
    for (std::size_t i = 0; i < s.rangeCount; ++i) out.emplace_back(s.ranges[i].start, s.ranges[i].end);
    return out;
}

Ranges thirty() {
    Ranges r;
    for (int32_t i = 0; i < MaxRanges; ++i) r.emplace_back(i * 100, i * 100 + 9);
    return r;
}

TEST(Ranges, AChunkJoinsEveryRangeItTouchesOrOverlaps) {
    struct Case {
        const char* what;
        Ranges before;
        int32_t start, end;
        Ranges after;
        bool recorded;
    };
    Ranges thirtyAfterFirstGrown = thirty();
    thirtyAfterFirstGrown[0].second = 50;
    const Case cases[] = {
        {"the first chunk", {}, 0, 99, {{0, 99}}, true},
        {"in order: the range grows", {{0, 99}}, 100, 199, {{0, 199}}, true},
        {"a start mid-file, then the beginning: a range before, then one",
         {{500, 599}},
         0,
         99,
         {{0, 99}, {500, 599}},
         true},
        {"the beginning reaches the later range", {{100, 199}}, 0, 99, {{0, 199}}, true},
        {"a chunk fills the gap between two ranges exactly",
         {{0, 99}, {200, 299}, {400, 499}},
         100,
         199,
         {{0, 299}, {400, 499}},
         true},
        {"a repeat inside range 1 while ranges 2 and 3 exist",
         {{0, 99}, {200, 299}, {400, 499}},
         10,
         50,
         {{0, 99}, {200, 299}, {400, 499}},
         true},
        {"a partial overlap at the end grows the range", {{0, 99}}, 50, 149, {{0, 149}}, true},
        {"a partial overlap at the start grows the range", {{100, 199}}, 50, 149, {{50, 199}}, true},
        {"a chunk overlapping one range and growing into the next",
         {{0, 99}, {150, 199}},
         90,
         160,
         {{0, 199}},
         true},
        {"a chunk covering several ranges", {{10, 19}, {30, 39}, {50, 59}}, 0, 99, {{0, 99}}, true},
        {"beyond the last range with a gap: a new last range",
         {{0, 99}},
         300,
         399,
         {{0, 99}, {300, 399}},
         true},
        {"a new first range keeps the three old ones, shifted",
         {{100, 199}, {300, 399}, {500, 599}},
         0,
         49,
         {{0, 49}, {100, 199}, {300, 399}, {500, 599}},
         true},
        {"with 30 ranges a chunk needing its own is not recorded", thirty(), 3050, 3059, thirty(), false},
        {"with 30 ranges a chunk next to a range is", thirty(), 10, 50, thirtyAfterFirstGrown, true},
    };
    for (const Case& c : cases) {
        BroadcastSlot s = slotWith(c.before);
        EXPECT_EQ(mergeRanges(s, c.start, c.end), c.recorded) << c.what;
        EXPECT_EQ(rangesOf(s), c.after) << c.what;
    }
}

}  // namespace
