#include "serve/channel_load.h"

namespace {

int64_t minuteOf(int64_t unixMicros) {
    const int64_t perMinute = 60'000'000;
    return unixMicros >= 0 ? unixMicros / perMinute : -((-unixMicros + perMinute - 1) / perMinute);
}

std::size_t placeOf(int64_t minute) {
    const int64_t m = minute % LoadMinutes;
    return static_cast<std::size_t>(m < 0 ? m + LoadMinutes : m);
}

}  // namespace

uint64_t airtimeMicros(uint64_t bytes, uint32_t baud) {
    if (baud == 0) return 0;
    return (bytes + 4) * 8 * 1'000'000 / baud;
}

void ChannelLoad::add(int64_t arrival, uint64_t bytes, bool damaged, uint32_t baud) {
    const int64_t minute = minuteOf(arrival);
    if (newest >= 0 && minute <= newest - LoadMinutes) return;
    LoadMinute& m = minutes[placeOf(minute)];
    if (m.minute != minute) {
        if (m.minute > minute) return;  // the place holds a later minute
        m = LoadMinute{};
        m.minute = minute;
    }
    ++m.frames;
    if (damaged) ++m.damaged;
    m.bytes += bytes;
    m.airMicros += airtimeMicros(bytes, baud);
    if (minute > newest) newest = minute;
}

LoadMinute ChannelLoad::at(int64_t minute) const {
    const LoadMinute& m = minutes[placeOf(minute)];
    if (m.minute != minute) return LoadMinute{};
    return m;
}
