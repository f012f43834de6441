// Local time and monotonic milliseconds from the system, and the BIOS
// time-of-day tick count derived from the local time.
#include <time.h>

#include "platform/renderer.h"

namespace {

class SystemClock final : public Clock {
public:
    LocalTime now() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        time_t secs = ts.tv_sec;
        ::localtime_r(&secs, &local);
        LocalTime t;
        t.year = local.tm_year + 1900;
        t.month = local.tm_mon + 1;
        t.day = local.tm_mday;
        t.hour = local.tm_hour;
        t.minute = local.tm_min;
        t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
        t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
        return t;
    }
    int64_t monotonicMs() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

uint32_t biosTicks(const Clock& clock) {
    LocalTime t = clock.now();
    // hundredths of a second since midnight, times 18.2065 ticks per second
    uint64_t centis = ((static_cast<uint64_t>(t.hour) * 60 + static_cast<uint64_t>(t.minute)) * 60 +
                       static_cast<uint64_t>(t.second)) * 100 + static_cast<uint64_t>(t.hundredths);
    return static_cast<uint32_t>(centis * 182065 / 1'000'000);
}
