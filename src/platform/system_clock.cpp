// Local time and monotonic milliseconds from the system, and the BIOS
// time-of-day tick count derived from the local time.
#include <time.h>

#include "platform/renderer.h"

namespace {

LocalTime localOf(time_t secs, long nanos) {
    tm local{};
    ::localtime_r(&secs, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
    t.hundredths = static_cast<int>(nanos / 10'000'000);
    return t;
}

class SystemClock final : public Clock {
public:
    LocalTime now() const override { return moment().local; }
    // The local time is worked out once a second: a frame is stamped with
    // every block read, and the time zone conversion is the costly part.
    Moment moment() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        if (ts.tv_sec != cachedSecond_) {
            cachedSecond_ = ts.tv_sec;
            cached_ = localOf(ts.tv_sec, 0);
        }
        Moment m{cached_, static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000};
        m.local.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
        return m;
    }
    int64_t monotonicMs() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }

private:
    mutable time_t cachedSecond_ = -1;
    mutable LocalTime cached_;
};

}  // namespace

int64_t unixMicrosOfLocal(const LocalTime& local) {
    // The conversion reads the time zone (and may allocate): the last one is
    // kept, as a clock that stands still asks for the same one every frame.
    static LocalTime last{0, 0, 0};
    static int64_t lastSeconds = 0;
    if (local.year == last.year && local.month == last.month && local.day == last.day &&
        local.hour == last.hour && local.minute == last.minute && local.second == last.second)
        return lastSeconds * 1'000'000 + static_cast<int64_t>(local.hundredths) * 10'000;
    tm t{};
    t.tm_year = local.year - 1900;
    t.tm_mon = local.month - 1;
    t.tm_mday = local.day;
    t.tm_hour = local.hour;
    t.tm_min = local.minute;
    t.tm_sec = local.second;
    t.tm_isdst = -1;
    const time_t secs = ::mktime(&t);
    last = local;
    lastSeconds = static_cast<int64_t>(secs);
    return static_cast<int64_t>(secs) * 1'000'000 + static_cast<int64_t>(local.hundredths) * 10'000;
}

Moment momentOfUnixMicros(int64_t unixMicros) {
    int64_t secs = unixMicros / 1'000'000;
    int64_t micros = unixMicros % 1'000'000;
    if (micros < 0) {
        micros += 1'000'000;
        --secs;
    }
    return Moment{localOf(static_cast<time_t>(secs), static_cast<long>(micros) * 1000), unixMicros};
}

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }
