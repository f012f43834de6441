#include "util/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/local_time.h"

namespace {

std::string s(const Str255& t) { return t.str(); }

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(Helpers, TrimLeftKeepsOneBlankOfAnAllBlankTextButTrimmedEmptiesIt) {
    const std::vector<TextCase> left = {{"   ", " "},     {"", ""},     {" ", " "},
                                        {"  ab ", "ab "}, {"ab", "ab"}, {"  a", "a"}};
    for (const auto& c : left) {
        Str255 t(c.input);
        trimLeft(t);
        EXPECT_EQ(s(t), c.expected) << "trimLeft of '" << c.input << "'";
    }
    const std::vector<TextCase> both = {{"   ", ""}, {"  ab  ", "ab"}, {"a b", "a b"}, {"", ""}};
    for (const auto& c : both) EXPECT_EQ(s(trimmed(c.input)), c.expected) << c.input;

    Str255 r("ab \t ");
    trimRight(r);
    EXPECT_EQ(s(r), "ab \t");
    trimControlRight(r);
    EXPECT_EQ(s(r), "ab ");
    EXPECT_EQ(s(withoutSpaces(" a b  c ")), "abc");
}

TEST(Helpers, TakeWordHonoursDoubleQuotesAndRemovesTheWordFromTheText) {
    struct Case {
        std::string input, word, rest;
    };
    const std::vector<Case> cases = {
        {"  \"a b\" c", "a b", " c"},
        {"word", "word", ""},
        {"", "", ""},
        {"one two three", "one", "two three"},
        {"\"unclosed quote", "unclosed quote", ""},
        {"   ", "", ""},
    };
    for (const auto& c : cases) {
        Str255 text(c.input);
        Str255 word = takeWord(text);
        EXPECT_EQ(s(word), c.word) << "'" << c.input << "'";
        EXPECT_EQ(s(text), c.rest) << "'" << c.input << "'";
    }
}

TEST(Helpers, TextToLongReadsDecimalAndDollarHexAndGivesZeroForAnythingElse) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"$3F8", 1016},
        {" 12", 12},
        {"-5", -5},
        {"", 0},
        {"12a", 0},
        {"$ff", 255},
        {"+7", 7},
        {"-$10", -16},
        {"12 ", 0},
        {"-", 0},
        {"$", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"$FFFFFFFF", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(textToLong(text), value) << "'" << text << "'";
}

TEST(Helpers, DecimalAndHexFormatting) {
    EXPECT_EQ(s(wordToTextWidth(7, 3)), "  7");
    EXPECT_EQ(s(wordToTextWidth(12345, 3)), "12345");
    EXPECT_EQ(s(wordToTextWidth(0, 0)), "0");
    EXPECT_EQ(s(wordToText(65535)), "65535");
    EXPECT_EQ(s(longToText(0)), "0");
    EXPECT_EQ(s(longToText(-42)), "-42");
    EXPECT_EQ(s(longToText(INT32_MIN)), "-2147483648");
    EXPECT_EQ(s(wordToHex(10)), "000A");
    EXPECT_EQ(s(byteToHex(0xF0)), "F0");
    EXPECT_EQ(s(longToHex(0x1234ABCDu)), "1234ABCD");
    EXPECT_EQ(s(longToHex(0x0000FFFFu)), "0000FFFF");
    EXPECT_EQ(hexDigit(11), 'B');
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('7'), 7);
    EXPECT_EQ(s(onOffText(true)), "AN");
    EXPECT_EQ(s(onOffText(false)), "aus");
    // Every byte value of an IPv4 address in its decimal digits, first and last.
    for (int v = 0; v < 256; ++v) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), 0, 255, static_cast<uint8_t>(v)};
        const std::string n = std::to_string(v);
        EXPECT_EQ(std::string(dottedQuad(bytes).view()), n + ".0.255." + n);
    }
}

TEST(Helpers, WidthsAndAppendsCutAt255) {
    EXPECT_EQ(s(fitWidth("abcdefghij", 8)), "abcdefgh");
    EXPECT_EQ(s(fitWidth("ab", 4)), "ab  ");
    EXPECT_EQ(s(fitWidth("abc", 0)), "");
    Str255 p("abcdef");
    padRight(p, 3);
    EXPECT_EQ(s(p), "abcdef");
    padRight(p, 8);
    EXPECT_EQ(s(p), "abcdef  ");

    Str255 full(std::string(254, 'a'));
    appendText(full, "bcd");
    EXPECT_EQ(s(full), std::string(254, 'a') + "b");
    appendChar(full, 'z');
    EXPECT_EQ(full.size(), 255u);
    EXPECT_EQ(full[254], 'b');
}

TEST(Helpers, GermanCaseMappingInCodePage437) {
    EXPECT_EQ(s(upperGerman("a\x84\x94\x81z\xE1!")), "A\x8E\x99\x9AZ\xE1!");
    EXPECT_EQ(s(lowerGerman("\x8E\x99\x9A"
                            "B\xE1"
                            "z")),
              "\x84\x94\x81"
              "b\xE1"
              "z");
    EXPECT_EQ(lowerChar('Q'), 'q');
    EXPECT_EQ(lowerChar('\x8E'), '\x8E');
}

TEST(Helpers, HtmlEscapeTurnsUmlautsAndAngleBracketsIntoEntities) {
    EXPECT_EQ(s(htmlEscape("<a>&b\"")), "&lt;a&gt;&b\"");
    EXPECT_EQ(s(htmlEscape("\x84\x94\x81\xE1")), "&auml;&ouml;&uuml;&szlig;");
    EXPECT_EQ(s(htmlEscape("\x8E\x99\x9A"
                           "DL1AB\xAE\xAF"
                           "DB0X")),
              "&Auml;&Ouml;&Uuml;DL1AB&lt;&gt;DB0X");
    std::string sixty(60, '\x84');
    std::string expected;
    for (int i = 0; i < 60; ++i) expected += "&auml;";
    EXPECT_EQ(s(htmlEscape(sixty)), expected.substr(0, 255));
}

TEST(Helpers, FindPatternGivesTheFirstOffsetOrMinusOne) {
    const std::string block = "abcabcxyz";
    const auto* b = reinterpret_cast<const uint8_t*>(block.data());
    struct Case {
        uint16_t count;
        std::string pattern;
        int32_t offset;
    };
    const std::vector<Case> cases = {
        {9, "abc", 0},         {9, "cab", 2}, {9, "xyz", 6},  // ends on the last byte
        {9, "abcabcxyz", 0},                                  // as long as the block
        {9, "abcabcxyzz", -1},                                // longer than the block
        {8, "xyz", -1},                                       // only inside the counted bytes
        {9, "q", -1},          {9, "", 0},    {0, "", -1},   {0, "a", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findPattern(b, c.count, c.pattern), c.offset) << c.pattern << " in " << c.count;
}

TEST(Helpers, DateAndClockTextsOfALocalTime) {
    LocalTime t{1996, 12, 21, 9, 5, 7, 0};
    EXPECT_EQ(s(dateText(t)), "21.12.1996");
    EXPECT_EQ(s(dateStamp(t)), "19961221");
    EXPECT_EQ(s(clockText(t, 0)), " 9:05.07");
    EXPECT_EQ(s(clockText(t, -10)), "23:05.07");
    t = LocalTime{1997, 3, 5, 14, 0, 59, 99};
    EXPECT_EQ(s(dateText(t)), "05.03.1997");
    EXPECT_EQ(s(dateStamp(t)), "19970305");
    EXPECT_EQ(s(clockText(t, 0)), "14:00.59");
    EXPECT_EQ(s(timeText(9, 5, 7)), " 9:05:07");
    EXPECT_EQ(s(timeText(23, 59, 0)), "23:59:00");
}

TEST(Helpers, MailDateTextGivesTheHeaderDateThrough2038) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "Thu, 1 Jan 1970  0:00:00 "},           {68169600, "Tue, 29 Feb 1972  0:00:00 "},
        {951782400, "Tue, 29 Feb 2000  0:00:00 "},  {847536307, "Sat, 9 Nov 1996 10:45:07 "},
        {2147483647, "Tue, 19 Jan 2038  3:14:07 "}, {31535999, "Thu, 31 Dec 1970 23:59:59 "},
        {978307200, "Mon, 1 Jan 2001  0:00:00 "},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(s(mailDateText(seconds)), text) << seconds;
}

}  // namespace
