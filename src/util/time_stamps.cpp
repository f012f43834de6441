#include "util/time_stamps.h"

#include <cstdint>

namespace {
// Days of an ordinary year before each month, January first.
constexpr int32_t DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// The day count of 1 January 1970 in the reckoning below.
constexpr int64_t EpochDays = 25568;
}  // namespace

int32_t unixSeconds(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute, uint8_t second) {
    // Years up to 1900 count from 1900 ("96" is 1996). Two-digit years below
    // 70 would land before 1970, outside what a count since 1970 can show;
    // bulletins written since 2000 carry them, so they mean 2000-2069.
    int64_t y = year > 1900 ? static_cast<int64_t>(year) - 1900 : year;
    if (year < 70) y += 100;
    int64_t days = day + 365 * y + (y - 1) / 4;
    if (month >= 1 && month <= 12) days += DaysBeforeMonth[month - 1];
    if (y % 4 == 0 && month >= 3) days += 1;
    int64_t seconds = (days - EpochDays) * 86400 + hour * 3600 + minute * 60 + second;
    // Outside 1970-2038 the count is meaningless; keep it inside the type.
    if (seconds > INT32_MAX) return INT32_MAX;
    if (seconds < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(seconds);
}

int32_t unixSecondsNow(const LocalTime& t) {
    return unixSeconds(static_cast<uint8_t>(t.day), static_cast<uint8_t>(t.month),
                       static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.hour),
                       static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second));
}
