#include "platform/charset.h"

#include <array>

#include "platform/cp437.h"

namespace {

// What a byte starts in UTF-8: its length (0 for a byte that cannot start
// a character), the value bits it carries and the range its first
// continuation byte must lie in (which excludes overlong forms, surrogates
// and values above U+10FFFF).
struct Lead {
    uint8_t length;
    uint8_t mask;
    uint8_t low, high;
};

constexpr std::array<Lead, 256> makeLeads() {
    std::array<Lead, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x80)
            t[b] = Lead{1, 0x7F, 0, 0};
        else if (b >= 0xC2 && b <= 0xDF)
            t[b] = Lead{2, 0x1F, 0x80, 0xBF};
        else if (b == 0xE0)
            t[b] = Lead{3, 0x0F, 0xA0, 0xBF};
        else if (b == 0xED)
            t[b] = Lead{3, 0x0F, 0x80, 0x9F};
        else if (b >= 0xE1 && b <= 0xEF)
            t[b] = Lead{3, 0x0F, 0x80, 0xBF};
        else if (b == 0xF0)
            t[b] = Lead{4, 0x07, 0x90, 0xBF};
        else if (b >= 0xF1 && b <= 0xF3)
            t[b] = Lead{4, 0x07, 0x80, 0xBF};
        else if (b == 0xF4)
            t[b] = Lead{4, 0x07, 0x80, 0x8F};
        else
            t[b] = Lead{0, 0, 0, 0};  // continuation bytes, C0, C1, F5-FF
    }
    return t;
}

constexpr std::array<Lead, 256> Leads = makeLeads();

// Latin-1 byte -> cell, made once from the code page 437 table.
struct Latin1Table {
    uint8_t cell[256];
    Latin1Table() {
        for (unsigned b = 0; b < 256; ++b) cell[b] = cellOfCharacter(static_cast<char32_t>(b));
    }
};

const Latin1Table& latin1() {
    static const Latin1Table table;
    return table;
}

struct Name {
    const char* text;
    Charset charset;
};
constexpr Name Names[] = {{"cp437", Charset::Cp437}, {"latin1", Charset::Latin1}, {"utf8", Charset::Utf8}};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool charsetFromName(std::string_view name, Charset& charset) {
    for (const Name& n : Names) {
        std::string_view text = n.text;
        if (text.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < text.size() && same; ++i) same = lowerAscii(name[i]) == text[i];
        if (same) {
            charset = n.charset;
            return true;
        }
    }
    return false;
}

std::string_view charsetName(Charset charset) {
    for (const Name& n : Names)
        if (n.charset == charset) return n.text;
    return "cp437";
}

uint8_t cellOfCharacter(char32_t c) {
    if (c < 0x80) return static_cast<uint8_t>(c);
    int b = unicodeToCp437(c);
    // Code page 437 has glyphs for 0x01-0x1F and 0x7F too; they are cells
    // like any other, drawn as those glyphs.
    return b > 0 ? static_cast<uint8_t>(b) : MissingGlyph;
}

void CharsetDecoder::setCharset(Charset charset) {
    charset_ = charset;
    held_ = 0;
    need_ = 0;
}

std::size_t CharsetDecoder::flushHeld(uint8_t* out) {
    std::size_t n = held_;
    for (std::size_t i = 0; i < n; ++i) out[i] = heldBytes_[i];
    held_ = 0;
    need_ = 0;
    return n;
}

std::size_t CharsetDecoder::finish(uint8_t* out) { return flushHeld(out); }

std::size_t CharsetDecoder::convert(const uint8_t* in, std::size_t n, uint8_t* out) {
    std::size_t w = 0;
    switch (charset_) {
        case Charset::Cp437:
            for (std::size_t i = 0; i < n; ++i) out[w++] = in[i];
            return w;
        case Charset::Latin1: {
            const Latin1Table& t = latin1();
            for (std::size_t i = 0; i < n; ++i) out[w++] = t.cell[in[i]];
            return w;
        }
        case Charset::Utf8:
            break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        if (need_ > 0) {
            if (b >= low_ && b <= high_) {
                value_ = (value_ << 6) | (b & 0x3Fu);
                low_ = 0x80;
                high_ = 0xBF;
                if (--need_ == 0) {
                    held_ = 0;
                    out[w++] = cellOfCharacter(value_);
                } else {
                    heldBytes_[held_++] = b;
                }
                continue;
            }
            // Broken off: what was held back shows as it is, and this byte
            // starts afresh.
            w += flushHeld(out + w);
        }
        const Lead& lead = Leads[b];
        if (lead.length <= 1) {
            out[w++] = b;  // ASCII, or a byte that starts nothing
            continue;
        }
        heldBytes_[0] = b;
        held_ = 1;
        need_ = static_cast<uint8_t>(lead.length - 1);
        low_ = lead.low;
        high_ = lead.high;
        value_ = b & lead.mask;
    }
    return w;
}

bool encodeInCharset(Charset charset, std::string_view cp437, Str255& out) {
    out.clear();
    if (charset == Charset::Cp437) {
        out = cp437;
        return cp437.size() <= Str255::capacity;
    }
    bool complete = true;
    for (char ch : cp437) {
        const uint8_t b = static_cast<uint8_t>(ch);
        if (b < 0x80) {
            if (out.size() == Str255::capacity) return false;
            out.push(ch);
            continue;
        }
        const char32_t c = cp437ToUnicode(b);
        if (charset == Charset::Latin1) {
            if (c > 0xFF) {
                complete = false;
                continue;
            }
            if (out.size() == Str255::capacity) return false;
            out.push(static_cast<char>(c));
            continue;
        }
        char bytes[4];
        const std::size_t k = encodeUtf8(c, bytes);
        if (out.size() + k > Str255::capacity) return false;
        out.append(std::string_view(bytes, k));
    }
    return complete;
}
