#include "util/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "util/byte_reader.h"
#include "util/utf8.h"

void JsonWriter::put(std::string_view s) {
    if (s.size() > capacity_ - size_) {
        overflowed_ = true;
        size_ = capacity_;
        return;
    }
    std::memcpy(out_ + size_, s.data(), s.size());
    size_ += s.size();
}

namespace {

// ASCII from the blank up other than '"' and '\\': written as it is.
bool needsNoEscape(uint8_t b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

}  // namespace

void JsonWriter::separate() {
    if (afterKey_)
        afterKey_ = false;
    else if (afterValue_)
        put(',');
}

void JsonWriter::open(char c) {
    separate();
    put(c);
    afterValue_ = false;
}

void JsonWriter::close(char c) {
    put(c);
    afterValue_ = true;
}

void JsonWriter::key(std::string_view name) {
    separate();
    put('"');
    put(name);
    put("\":");
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    separate();
    put('"');
    const ByteReader bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII that needs no escape goes in as a run.
        std::size_t plain = i;
        while (plain < bytes.size() && needsNoEscape(bytes.at(plain))) ++plain;
        if (plain > i) {
            put(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const uint8_t b = bytes.at(i);
        if (b >= 0x80) {
            const std::size_t n = utf8SequenceAt(bytes, i);
            if (n == 0) {
                put("\xEF\xBF\xBD");  // U+FFFD REPLACEMENT CHARACTER
                ++i;
            } else {
                put(text.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        switch (b) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\n':
                put("\\n");
                break;
            case '\r':
                put("\\r");
                break;
            case '\t':
                put("\\t");
                break;
            case '\b':
                put("\\b");
                break;
            case '\f':
                put("\\f");
                break;
            default:
                if (b < 0x20) {
                    put("\\u00");
                    put(Hex[b >> 4]);
                    put(Hex[b & 15]);
                } else {
                    put(static_cast<char>(b));
                }
        }
    }
    put('"');
    afterValue_ = true;
}

void JsonWriter::value(bool b) {
    separate();
    put(b ? std::string_view("true") : std::string_view("false"));
    afterValue_ = true;
}

void JsonWriter::value(std::nullptr_t) {
    separate();
    put("null");
    afterValue_ = true;
}

void JsonWriter::integer(int64_t n) {
    separate();
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    put(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
    afterValue_ = true;
}

void JsonWriter::value(double d) {
    if (!std::isfinite(d)) return value(nullptr);
    separate();
    char digits[32];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, d);
    put(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
    afterValue_ = true;
}

void JsonWriter::base64(const uint8_t* bytes, std::size_t count) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    separate();
    put('"');
    // Four characters for every three bytes, written in place when they fit.
    if ((count + 2) / 3 * 4 <= capacity_ - size_) {
        char* to = out_ + size_;
        for (std::size_t i = 0; i < count; i += 3) {
            const std::size_t left = count - i;
            const uint32_t n = (uint32_t(bytes[i]) << 16) | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? uint32_t(bytes[i + 2]) : 0);
            to[0] = Alphabet[(n >> 18) & 63];
            to[1] = Alphabet[(n >> 12) & 63];
            to[2] = left > 1 ? Alphabet[(n >> 6) & 63] : '=';
            to[3] = left > 2 ? Alphabet[n & 63] : '=';
            to += 4;
        }
        size_ = static_cast<std::size_t>(to - out_);
    } else {
        overflowed_ = true;
        size_ = capacity_;
    }
    put('"');
    afterValue_ = true;
}
