#include "util/helpers.h"

#include <cstring>

namespace {

constexpr char Blank = ' ';

constexpr const char* MonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by days since 1 January 1970 (a Thursday) modulo 7.
constexpr const char* WeekdayNames[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
// Days before the end of month m (m = 0..12).
constexpr int16_t DaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Two decimal digits with a leading zero.
void appendTwoDigits(Str255& text, int value) {
    text.push(static_cast<char>('0' + (value / 10) % 10));
    text.push(static_cast<char>('0' + value % 10));
}

// The hour right-aligned in two characters.
void appendHour(Str255& text, int hour) {
    if (hour < 10) {
        text.push(Blank);
        text.push(static_cast<char>('0' + hour));
    } else {
        appendTwoDigits(text, hour);
    }
}

// Decimal digits of an unsigned value, most significant first.
void appendUnsigned(Str255& text, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) text.push(digits[--n]);
}

void appendHex(Str255& text, uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text.push(hexDigit(static_cast<uint8_t>((value >> shift) & 0x0F)));
}

}  // namespace

// --- text ------------------------------------------------------------------

void trimLeft(Str255& text) {
    std::size_t len = text.size();
    std::size_t i = 0;  // 0-based form of "i from 1 while blank and below the length"
    while (i + 1 < len && text[i] == Blank) ++i;
    if (i > 0) {
        std::memmove(text.data(), text.data() + i, len - i);
        text.truncate(len - i);
    }
}

void trimRight(Str255& text) {
    std::size_t len = text.size();
    while (len > 0 && text[len - 1] == Blank) --len;
    text.truncate(len);
}

Str255 trimmed(std::string_view text) {
    Str255 out(text);
    trimRight(out);
    trimLeft(out);
    return out;
}

void trimControlRight(Str255& text) {
    std::size_t len = text.size();
    while (len > 0 && text.byteAt(len - 1) < 0x20) --len;
    text.truncate(len);
}

void removeSpaces(Str255& text) { text = withoutSpaces(text.view()); }

Str255 withoutSpaces(std::string_view text) {
    Str255 out;
    for (char c : text)
        if (c != Blank) out.push(c);
    return out;
}

void padRight(Str255& text, uint8_t width) {
    while (text.size() < width) text.push(Blank);
}

Str255 fitWidth(std::string_view text, uint8_t width) {
    Str255 out(text.substr(0, text.size() < width ? text.size() : width));
    padRight(out, width);
    return out;
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Str255 upperGerman(std::string_view text) {
    Str255 out;
    for (char c : text) {
        switch (static_cast<uint8_t>(c)) {
            case 0x84:
                c = '\x8E';
                break;  // ä -> Ä
            case 0x94:
                c = '\x99';
                break;  // ö -> Ö
            case 0x81:
                c = '\x9A';
                break;  // ü -> Ü
            default:
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        out.push(c);
    }
    return out;
}

Str255 lowerGerman(std::string_view text) {
    Str255 out;
    for (char c : text) {
        switch (static_cast<uint8_t>(c)) {
            case 0x8E:
                c = '\x84';
                break;  // Ä -> ä
            case 0x99:
                c = '\x94';
                break;  // Ö -> ö
            case 0x9A:
                c = '\x81';
                break;  // Ü -> ü
            default:
                c = lowerChar(c);
        }
        out.push(c);
    }
    return out;
}

Str255 htmlEscape(std::string_view text) {
    Str255 out;
    for (char c : text) {
        switch (static_cast<uint8_t>(c)) {
            case 0x84:
                out.append("&auml;");
                break;
            case 0x94:
                out.append("&ouml;");
                break;
            case 0x81:
                out.append("&uuml;");
                break;
            case 0xE1:
                out.append("&szlig;");
                break;
            case 0x8E:
                out.append("&Auml;");
                break;
            case 0x99:
                out.append("&Ouml;");
                break;
            case 0x9A:
                out.append("&Uuml;");
                break;
            case '<':
            case 0xAE:
                out.append("&lt;");
                break;
            case '>':
            case 0xAF:
                out.append("&gt;");
                break;
            default:
                out.push(c);
        }
    }
    return out;
}

Str255 takeWord(Str255& text) {
    std::size_t len = text.size();
    std::size_t i = 0;
    while (i + 1 < len && text[i] == Blank) ++i;
    std::size_t start = i;
    char endChar = Blank;
    if (i < len && text[i] == '"') {
        endChar = '"';
        start = i + 1;
    }
    std::size_t end = start;
    while (end < len && text[end] != endChar) ++end;
    Str255 word(std::string_view(text.data() + start, end - start));
    // Drop everything through the end character (or through the last one).
    std::size_t cut = end < len ? end + 1 : len;
    std::memmove(text.data(), text.data() + cut, len - cut);
    text.truncate(len - cut);
    return word;
}

// --- numbers -----------------------------------------------------------------

Str255 wordToText(uint16_t value) {
    Str255 out;
    appendUnsigned(out, value);
    return out;
}

Str255 longToText(int32_t value) {
    Str255 out;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        out.push('-');
        magnitude = 0u - magnitude;
    }
    appendUnsigned(out, magnitude);
    return out;
}

Str255 wordToTextWidth(uint16_t value, int16_t width) {
    Str255 digits = wordToText(value);
    Str255 out;
    for (int16_t i = static_cast<int16_t>(digits.size()); i < width; ++i) out.push(Blank);
    out.append(digits.view());
    return out;
}

int32_t textToLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == Blank) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // The largest magnitude a signed 32-bit value can take with this sign.
    const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return 0;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (value > limit) return 0;
    }
    if (digits == 0) return 0;
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : static_cast<int32_t>(value);
}

char hexDigit(uint8_t value) {
    value &= 0x0F;
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

uint8_t hexDigitValue(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    uint8_t b = static_cast<uint8_t>(c);
    return static_cast<uint8_t>(b <= '9' ? b - '0' : b - 0x37);
}

Str255 byteToHex(uint8_t value) {
    Str255 out;
    appendHex(out, value, 2);
    return out;
}

Str255 wordToHex(uint16_t value) {
    Str255 out;
    appendHex(out, value, 4);
    return out;
}

Str255 longToHex(uint32_t value) {
    Str255 out;
    appendHex(out, value >> 16, 4);
    appendHex(out, value & 0xFFFF, 4);
    return out;
}

Str255 onOffText(bool on) { return Str255(on ? "AN" : "aus"); }

int32_t findPattern(const uint8_t* block, uint16_t count, std::string_view pattern) {
    std::size_t length = pattern.size();
    if (count == 0 || length > count) return -1;
    for (std::size_t offset = 0; offset + length <= count; ++offset)
        if (length == 0 || std::memcmp(block + offset, pattern.data(), length) == 0)
            return static_cast<int32_t>(offset);
    return -1;
}

// --- dates and times -----------------------------------------------------------

Str255 clockText(const LocalTime& t, int8_t hourOffset) {
    int hour = ((t.hour + 48 + hourOffset) % 24 + 24) % 24;
    Str255 out;
    appendHour(out, hour);
    out.push(':');
    appendTwoDigits(out, t.minute);
    out.push('.');
    appendTwoDigits(out, t.second);
    return out;
}

Str255 dateText(const LocalTime& t) {
    Str255 out;
    appendTwoDigits(out, t.day);
    out.push('.');
    appendTwoDigits(out, t.month);
    out.push('.');
    appendTwoDigits(out, (t.year / 100) % 100);
    appendTwoDigits(out, t.year % 100);
    return out;
}

Str255 dateStamp(const LocalTime& t) {
    Str255 out;
    appendTwoDigits(out, (t.year / 100) % 100);
    appendTwoDigits(out, t.year % 100);
    appendTwoDigits(out, t.month);
    appendTwoDigits(out, t.day);
    return out;
}

Str255 timeText(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    Str255 out;
    if (hours < 10) {
        out.push(Blank);
        out.push(static_cast<char>('0' + hours));
    } else {
        appendUnsigned(out, hours);
    }
    out.push(':');
    appendTwoDigits(out, minutes);
    out.push(':');
    appendTwoDigits(out, seconds);
    return out;
}

Str255 mailDateText(int32_t seconds) {
    // The text is defined for 1970 to 2038; an earlier (negative) count would
    // index the weekday table out of range, so it shows as the epoch.
    if (seconds < 0) seconds = 0;
    int32_t days = seconds / 86400;
    int32_t secondsOfDay = seconds % 86400;
    int32_t dayOfYear = days;
    int year = 1970;
    for (;;) {
        int32_t yearLength = (year % 4 == 0) ? 366 : 365;
        if (dayOfYear < yearLength) break;
        dayOfYear -= yearLength;
        ++year;
    }
    const int16_t* cumulative = DaysBefore[year % 4 == 0 ? 1 : 0];
    int month = 1;
    while (month < 12 && cumulative[month] <= dayOfYear) ++month;
    int dayOfMonth = dayOfYear - cumulative[month - 1] + 1;

    Str255 out(WeekdayNames[days % 7]);
    out.append(", ");
    appendUnsigned(out, static_cast<uint32_t>(dayOfMonth));
    out.push(Blank);
    out.append(MonthNames[month]);
    out.push(Blank);
    appendUnsigned(out, static_cast<uint32_t>(year));
    out.push(Blank);
    out.append(timeText(static_cast<uint8_t>(secondsOfDay / 3600),
                        static_cast<uint8_t>((secondsOfDay / 60) % 60),
                        static_cast<uint8_t>(secondsOfDay % 60))
                   .view());
    out.push(Blank);
    return out;
}

Text<15> dottedQuad(const uint8_t (&bytes)[4]) {
    Text<15> text;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = bytes[i];
        if (i > 0) text.push('.');
        if (b >= 100) text.push(static_cast<char>('0' + b / 100));
        if (b >= 10) text.push(static_cast<char>('0' + b / 10 % 10));
        text.push(static_cast<char>('0' + b % 10));
    }
    return text;
}
