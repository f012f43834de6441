#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/crc.h"
#include "util/helpers.h"
#include "util/time_stamps.h"

namespace {

const uint8_t* bytes(const std::string& t) { return reinterpret_cast<const uint8_t*>(t.data()); }
uint16_t n(const std::string& t) { return static_cast<uint16_t>(t.size()); }

TEST(Crc, CheckValuesAndTrailingCheckBytesGiveZero) {
    const std::string check = "123456789";
    EXPECT_EQ(crcArc(0, bytes(check), n(check)), 0xBB3D);
    EXPECT_EQ(crcArc(0, bytes(check + "\x3D\xBB"), n(check) + 2), 0);
    EXPECT_EQ(crcXmodem(0, bytes(check), n(check)), 0x31C3);
    EXPECT_EQ(crcXmodem(0, bytes(check + "\x31\xC3"), n(check) + 2), 0);
    EXPECT_EQ(crcXmodem(0xFFFF, bytes(check), n(check)), 0x29B1);
}

// The polynomial worked bit by bit, as the CRC is defined.
uint16_t xmodemBitwise(uint16_t state, const uint8_t* block, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        state = static_cast<uint16_t>(state ^ (block[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            state = static_cast<uint16_t>(state & 0x8000 ? (state << 1) ^ 0x1021 : state << 1);
    }
    return state;
}

TEST(Crc, XmodemOfEveryLengthAndStartMatchesTheBitwiseDefinition) {
    std::vector<uint8_t> data(1100);
    uint32_t x = 12345;
    for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    for (std::size_t length = 0; length <= data.size(); length += length < 64 ? 1 : 37)
        for (uint16_t start : {0x0000, 0xFFFF, 0x1D0F, 0x8001})
            for (std::size_t from : {0, 1, 3}) {
                const std::size_t count = length >= from ? length - from : length;
                ASSERT_EQ(crcXmodem(start, data.data() + from, static_cast<uint16_t>(count)),
                          xmodemBitwise(start, data.data() + from, count))
                    << count << " bytes from " << from << ", start " << start;
            }
}

TEST(Crc, EmptyBlockGivesTheLeadEntryOrTheStartValue) {
    const struct {
        uint8_t lead;
        uint16_t entry;
    } arc[] = {{0x00, 0x0000}, {0x01, 0xC0C1}, {0x02, 0xC181}, {0x03, 0x0140}, {0x80, 0xA001}};
    for (const auto& c : arc) EXPECT_EQ(crcArc(c.lead, nullptr, 0), c.entry) << int(c.lead);
    EXPECT_EQ(crcXmodem(0x5AA5, nullptr, 0), 0x5AA5);
    // The lead byte counts as the first byte of the block.
    const std::string framed = std::string("\x80", 1) + "abc";
    EXPECT_EQ(crcArc(0x80, bytes("abc"), 3), crcArc(0, bytes(framed), 4));
    // Single bytes through the forward table.
    const uint8_t one = 0x01, two = 0x02, three = 0x03;
    EXPECT_EQ(crcXmodem(0, &one, 1), 0x1021);
    EXPECT_EQ(crcXmodem(0, &two, 1), 0x2042);
    EXPECT_EQ(crcXmodem(0, &three, 1), 0x3063);
}

TEST(TimeStamps, UnixSecondsOfTheStatedDates) {
    EXPECT_EQ(unixSeconds(1, 1, 1970, 0, 0, 0), 0);
    EXPECT_EQ(unixSeconds(9, 11, 96, 10, 45, 7), 847536307);
    EXPECT_EQ(unixSeconds(9, 11, 1996, 10, 45, 7), 847536307);
    EXPECT_EQ(unixSeconds(1, 3, 2000, 0, 0, 0), 951868800);
    EXPECT_EQ(unixSeconds(1, 3, 1996, 0, 0, 0) - unixSeconds(29, 2, 1996, 0, 0, 0), 86400);
    EXPECT_EQ(unixSeconds(19, 1, 2038, 3, 14, 7), 2147483647);
    // Two-digit years of bulletins written since 2000.
    EXPECT_EQ(unixSeconds(1, 3, 0, 0, 0, 0), 951868800);
    EXPECT_EQ(unixSeconds(15, 6, 25, 12, 0, 0), unixSeconds(15, 6, 2025, 12, 0, 0));
    EXPECT_EQ(unixSeconds(31, 12, 69, 0, 0, 0), unixSeconds(31, 12, 2069, 0, 0, 0));
    EXPECT_EQ(unixSeconds(1, 1, 70, 0, 0, 0), 0);
}

TEST(TimeStamps, UnixSecondsNowCountsALocalTimeWithoutHundredths) {
    const LocalTime t{1996, 12, 21, 9, 5, 7, 99};
    EXPECT_EQ(unixSecondsNow(t), unixSeconds(21, 12, 1996, 9, 5, 7));
    EXPECT_EQ(mailDateText(unixSecondsNow(t)).str(), "Sat, 21 Dec 1996  9:05:07 ");
}

// Across the whole range, unixSeconds and mailDateText agree with the C
// library's UTC calendar and are each other's inverse.
TEST(TimeStamps, UnixSecondsAndMailDateTextAreInversesThrough2038) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int64_t t = 0; t <= INT32_MAX; t += 7777777) {
        time_t tt = static_cast<time_t>(t);
        struct tm tm {};
        gmtime_r(&tt, &tm);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%s, %d %s %d %2d:%02d:%02d ", days[tm.tm_wday], tm.tm_mday,
                      months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
        ASSERT_EQ(mailDateText(static_cast<int32_t>(t)).str(), expected) << t;
        ASSERT_EQ(unixSeconds(static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_mon + 1),
                              static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_hour),
                              static_cast<uint8_t>(tm.tm_min), static_cast<uint8_t>(tm.tm_sec)),
                  t);
    }
}

}  // namespace
