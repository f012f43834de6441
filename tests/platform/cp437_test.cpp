#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/colours.h"
#include "platform/platform.h"
#include "platform/renderer.h"

namespace {

TEST(Cp437, EveryGlyphReadsBackAsItsByte) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        std::string utf8 = cp437ToUtf8(std::string(1, static_cast<char>(byte)));
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), b) << "byte " << b;
        EXPECT_TRUE(seen.insert(cp437ToUnicode(byte)).second) << "glyph of " << b << " used twice";
        EXPECT_GE(cp437ToUnicode(byte), 0x20u) << "byte " << b << " would reach the terminal raw";
        EXPECT_NE(cp437ToUnicode(byte), 0x7Fu);
    }
    EXPECT_EQ(cp437ToUtf8(std::string(1, '\0')), " ");  // a NUL shows as a blank
}

TEST(Cp437, KnownGlyphs) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"}, {0x1B, "\u2190"},
        {0x1F, "\u25BC"}, {0x41, "A"},      {0x7F, "\u2302"}, {0x81, "\u00FC"}, {0x84, "\u00E4"},
        {0x94, "\u00F6"}, {0x9E, "\u20A7"}, {0xAE, "\u00AB"}, {0xAF, "\u00BB"}, {0xB0, "\u2591"},
        {0xC5, "\u253C"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xEA, "\u03A9"}, {0xF9, "\u2219"},
        {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
}

// An expression from the command line comes through whole or not at all.
TEST(Cp437, TextThatMustComeThroughWholeIsRefusedForEveryDroppedCharacter) {
    std::string out;
    EXPECT_TRUE(utf8ToCp437Exactly("M\u00E4rz \u00DF \u03B2\u03BC\u2126 \u2591\u00AB\u00BB", out));
    EXPECT_EQ(out, "M\x84rz \xE1 \xE1\xE6\xEA \xB0\xAE\xAF");
    for (const char* bad : {"a\u20AC", "\U0001F600", "a\xC3",
                            "a\xC3"
                            "b",
                            "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\x80", "\xFF"})
        EXPECT_FALSE(utf8ToCp437Exactly(bad, out)) << bad;
}

TEST(Colours, PcColoursMapToTerminalColours) {
    // PC: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey
    // ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white
    const uint8_t expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (uint8_t pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(terminalForeground16(pc), expected[pc & 7] + (pc & 8)) << int(pc);
        EXPECT_EQ(terminalBackground(static_cast<uint8_t>((pc & 7) << 4)), expected[pc & 7]);
    }
    struct Case {
        uint8_t attr;
        const char* sgr;
    };
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"}, {0x01, "\x1b[0;34;40m"}, {0x04, "\x1b[0;31;40m"},   {0x0E, "\x1b[0;93;40m"},
        {0x1F, "\x1b[0;97;44m"}, {0x4A, "\x1b[0;92;41m"}, {0x9F, "\x1b[0;97;44;5m"}, {0x70, "\x1b[0;30;47m"},
    };
    for (const Case& c : cases) {
        char buf[16];
        EXPECT_EQ(std::string(buf, ansiAttributeSequence(c.attr, buf)), c.sgr) << int(c.attr);
    }
}

TEST(SystemClock, GivesAPlausibleLocalTimeAndAMonotonicCount) {
    auto clock = makeSystemClock();
    LocalTime t = clock->now();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.hour < 24 && t.minute < 60 && t.second < 60 && t.hundredths < 100);
    int64_t a = clock->monotonicMs();
    EXPECT_LE(a, clock->monotonicMs());
}

}  // namespace
