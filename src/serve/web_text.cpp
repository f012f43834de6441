#include "serve/web_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/cp437.h"

void appendHtml(std::string& out, std::string_view utf8) {
    for (char c : utf8) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
}

void appendHtmlCp437(std::string& out, std::string_view cp437) {
    std::string utf8;
    appendCp437AsUtf8(utf8, cp437);
    appendHtml(out, utf8);
}

void appendReceivedUtf8(std::string& out, std::string_view bytes, Charset charset) {
    CharsetDecoder decoder(charset);
    uint8_t cells[256 + CharsetDecoder::MaxCarry];
    auto put = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Utf8Glyph& g = cp437Utf8(cells[i]);
            out.append(g.bytes, g.size);
        }
    };
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const std::size_t take = left < 256 ? left : 256;
        put(decoder.convert(in, take, cells));
        in += take;
        left -= take;
    }
    put(decoder.finish(cells));
}

void appendHtmlReceived(std::string& out, std::string_view bytes, Charset charset) {
    std::string utf8;
    appendReceivedUtf8(utf8, bytes, charset);
    appendHtml(out, utf8);
}

void appendLabelValue(std::string& out, std::string_view utf8) {
    out.push_back('"');
    for (char c : utf8) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

namespace {

bool localOf(int64_t unixMicros, std::tm& tm) {
    int64_t secs = unixMicros / 1'000'000;
    if (unixMicros < 0 && unixMicros % 1'000'000 != 0) --secs;
    const std::time_t t = static_cast<std::time_t>(secs);
    return ::localtime_r(&t, &tm) != nullptr;
}

}  // namespace

void appendLocalTime(std::string& out, int64_t unixMicros) {
    std::tm tm{};
    if (!localOf(unixMicros, tm)) return;
    char text[80];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out += text;
}

void appendIsoTime(std::string& out, int64_t unixMicros) {
    std::tm tm{};
    if (!localOf(unixMicros, tm)) return;
    const long offset = tm.tm_gmtoff / 60;
    const long off = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                  off / 60, off % 60);
    out += text;
}

void appendAttributeClasses(std::string& out, uint8_t attr) {
    out += 'f';
    appendNumber(out, attr & 0x0F);
    out += " b";
    appendNumber(out, (attr >> 4) & 0x07);
    if (attr & 0x80) out += " k";
}

void appendNumber(std::string& out, int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    out += text;
}

void appendUnsigned(std::string& out, uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    out += text;
}

void appendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out += text;
}
