// APRS weather: the fields of a letter and a fixed number of digits that
// follow a weather station's position (after its wind direction and speed)
// or a positionless report ("_" and a month/day/hour/minute time stamp).
#include "decoders/aprs_parse.h"

namespace aprs {

namespace {

enum class Slot : uint8_t {
    WindDirection,
    WindSpeed,
    Gust,
    Temperature,
    RainHour,
    RainDay,
    RainMidnight,
    Humidity,
    Pressure,
    Luminosity,
    LuminosityHigh,
    Snow,
    RainCounter,
};

struct WeatherField {
    char letter;
    uint8_t digits;
    Slot slot;
};

// In a positionless report 'c' and 's' come first as wind direction and
// speed; after them (and after a position's "ddd/sss") 's' is snowfall.
constexpr WeatherField Fields[] = {
    {'c', 3, Slot::WindDirection},  {'g', 3, Slot::Gust},        {'t', 3, Slot::Temperature},
    {'r', 3, Slot::RainHour},       {'p', 3, Slot::RainDay},     {'P', 3, Slot::RainMidnight},
    {'h', 2, Slot::Humidity},       {'b', 5, Slot::Pressure},    {'L', 3, Slot::Luminosity},
    {'l', 3, Slot::LuminosityHigh}, {'#', 3, Slot::RainCounter},
};

const WeatherField* fieldOf(char letter) {
    for (const WeatherField& w : Fields)
        if (w.letter == letter) return &w;
    return nullptr;
}

template <class T>
void store(AprsValue<T>& v, AprsField state, int32_t value) {
    v.state = state;
    if (state == AprsField::Valid) v.value = static_cast<T>(value);
}

void put(AprsWeather& w, Slot slot, AprsField state, int32_t value) {
    switch (slot) {
        case Slot::WindDirection:
            store(w.windDirection, state, value);
            break;
        case Slot::WindSpeed:
            store(w.windSpeed, state, value);
            break;
        case Slot::Gust:
            store(w.gust, state, value);
            break;
        case Slot::Temperature:
            store(w.temperature, state, value);
            break;
        case Slot::RainHour:
            store(w.rainHour, state, value);
            break;
        case Slot::RainDay:
            store(w.rainDay, state, value);
            break;
        case Slot::RainMidnight:
            store(w.rainMidnight, state, value);
            break;
        case Slot::Humidity:
            store(w.humidity, state, value == 0 ? 100 : value);
            break;
        case Slot::Pressure:
            store(w.pressure, state, value);
            break;
        case Slot::Luminosity:
            store(w.luminosity, state, value);
            break;
        case Slot::LuminosityHigh:
            store(w.luminosity, state, value + 1000);
            break;
        case Slot::Snow:
            store(w.snow, state, value);
            break;
        case Slot::RainCounter:
            store(w.rainCounter, state, value);
            break;
    }
}

// The digits of one field: a number (a temperature may be negative), blanks
// or dots for "no value", anything else unknown.
AprsField digitsAt(const Field& f, std::size_t i, std::size_t n, int32_t& value) {
    if (!f.has(i, n)) return AprsField::Unknown;
    bool none = true;
    for (std::size_t k = 0; k < n; ++k)
        if (f.at(i + k) != '.' && f.at(i + k) != ' ') none = false;
    if (none) return AprsField::Absent;
    if (f.number(i, n, value)) return AprsField::Valid;
    if (f.at(i) == '-' && f.number(i + 1, n - 1, value)) {
        value = -value;
        return AprsField::Valid;
    }
    return AprsField::Unknown;
}

}  // namespace

std::size_t parseWeatherFields(const Field& f, std::size_t i, AprsWeather& w, bool windSpeedTaken) {
    const std::size_t end = f.size();
    while (i < end) {
        const char letter = f.at(i);
        WeatherField field{};
        if (letter == 's') {
            field = WeatherField{'s', 3, windSpeedTaken ? Slot::Snow : Slot::WindSpeed};
            windSpeedTaken = true;
        } else if (const WeatherField* known = fieldOf(letter)) {
            field = *known;
        } else {
            break;
        }
        int32_t value = 0;
        const AprsField state = digitsAt(f, i + 1, field.digits, value);
        w.present = true;
        put(w, field.slot, state, value);
        if (!f.has(i + 1, field.digits)) return end;  // cut inside the field
        i += 1u + field.digits;
    }
    return i;
}

void parseWeatherReport(const Field& f, std::size_t start, AprsRecord& r) {
    AprsTime& t = r.time;
    int32_t month = 0, day = 0, hour = 0, minute = 0;
    t.state = AprsField::Unknown;
    if (f.number(start + 1, 2, month) && f.number(start + 3, 2, day) && f.number(start + 5, 2, hour) &&
        f.number(start + 7, 2, minute) && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 &&
        minute <= 59) {
        t.state = AprsField::Valid;
        t.kind = 'm';
        t.month = static_cast<uint8_t>(month);
        t.day = static_cast<uint8_t>(day);
        t.hour = static_cast<uint8_t>(hour);
        t.minute = static_cast<uint8_t>(minute);
    }
    r.weather.present = true;
    if (!f.has(start + 9)) return;
    const std::size_t i = parseWeatherFields(f, start + 9, r.weather, false);
    r.text = f.span(i, f.size());
}

}  // namespace aprs
