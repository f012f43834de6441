// Runs a decoder on a fresh program state and collects what it wrote to the
// traffic window: one entry per line, the last entry being the line the
// decoder left open (empty when it ended its last line), with one attribute
// per byte. The colour roles a decoder uses get distinct values so that a
// test can tell them apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_platform.h"
#include "support/net_builder.h"

namespace net {

namespace colour {
constexpr uint8_t NetRom = 0x1E, Segment = 0x2E, Arp = 0x3E, Misc = 0x4E, Ip = 0x5E, TextData = 0x0F,
                  Ctrl = 0x0C, Hex = 0x0A, Before = 0x07;
}  // namespace colour

struct Screen {
    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> attrs;
    // The traffic-window rows after the run, trailing blanks removed.
    std::vector<std::string> rows;
    int cursorRow = 1;
    int cursorColumn = 1;

    // True when every byte of line i from column `from` (0-based) for n bytes has attr.
    bool colourOf(std::size_t i, std::size_t from, std::size_t n, uint8_t attr) const {
        if (i >= attrs.size() || from + n > attrs[i].size()) return false;
        for (std::size_t k = from; k < from + n; ++k)
            if (attrs[i][k] != attr) return false;
        return true;
    }
    bool lineColour(std::size_t i, uint8_t attr) const {
        return i < attrs.size() && colourOf(i, 0, attrs[i].size(), attr);
    }
};

inline void useDistinctColours(Settings& s) {
    s.Farbe_Header_NetROM = colour::NetRom;
    s.Farbe_Header_AXSegm = colour::Segment;
    s.Farbe_Header_ARP = colour::Arp;
    s.Farbe_Header_Misc = colour::Misc;
    s.Farbe_Header_IP = colour::Ip;
    s.Farbe_Other_textdata = colour::TextData;
    s.Farbe_Text_Ctrlchar = colour::Ctrl;
    s.Farbe_Dump_Hex = colour::Hex;
}

using DecodeFn = std::function<void(ProgramState&, Console&)>;

inline Screen capture(const DecodeFn& decode) {
    TestProgram p;
    LineCollector lines;
    p.screen.setSink(&lines);
    useDistinctColours(p.st.settings);
    p.screen.setAttribute(colour::Before);
    decode(p.st, p.screen);
    Screen s;
    s.lines = lines.lines;
    s.attrs = lines.attrs;
    s.lines.push_back(lines.pending);
    s.attrs.push_back(lines.pendingAttrs);
    s.rows = p.trafficLines();
    s.cursorRow = p.screen.row();
    s.cursorColumn = p.screen.column();
    p.screen.setSink(nullptr);
    return s;
}

using BodyDecoder = std::function<void(ProgramState&, Console&, const uint8_t*, int32_t)>;

// One body decoder run on the bytes.
inline Screen captureBody(const BodyDecoder& decode, const Bytes& body) {
    return capture([&](ProgramState& st, Console& con) {
        decode(st, con, body.data(), static_cast<int32_t>(body.size()));
    });
}

// Decodes every prefix of every body twice, with the bytes after the prefix
// filled with 0x00 and with 0xFF, and reports the first prefix whose screen
// differs: a decoder that reads beyond its count sees the difference. The
// prefix also stands alone in a buffer of its exact size, so that a build
// with AddressSanitizer stops at any read beyond it.
inline std::string firstPrefixReadingBeyond(const std::vector<Bytes>& bodies, const BodyDecoder& decode) {
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        const Bytes& body = bodies[b];
        for (std::size_t n = 0; n <= body.size(); ++n) {
            auto run = [&](uint8_t fill) {
                Bytes area(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
                area.resize(n + 64, fill);
                return capture([&](ProgramState& st, Console& con) {
                    decode(st, con, area.data(), static_cast<int32_t>(n));
                });
            };
            const Screen zeros = run(0x00);
            const Screen ones = run(0xFF);
            if (zeros.lines != ones.lines || zeros.attrs != ones.attrs)
                return "body " + std::to_string(b) + " cut to " + std::to_string(n) + " bytes";
            const Bytes exact = prefix(body, n);
            const std::unique_ptr<uint8_t[]> alone(new uint8_t[n > 0 ? n : 1]);
            std::copy(exact.begin(), exact.end(), alone.get());
            capture([&](ProgramState& st, Console& con) { decode(st, con, alone.get(), static_cast<int32_t>(n)); });
        }
    }
    return "";
}

// Code page 437 from a UTF-8 test literal; only the characters the decoders
// write are known.
inline std::string cp(std::string_view utf8) {
    struct Glyph {
        std::string_view utf8;
        char cp437;
    };
    static constexpr Glyph glyphs[] = {
        {"\u2591", '\xB0'}, {"\u00BB", '\xAF'}, {"\u00AB", '\xAE'}, {"\u2550", '\xCD'},
        {"\u00F6", '\x94'}, {"\u00DF", '\xE1'}, {"\u00BF", '\xA8'}, {"\u25A0", '\xFE'},
        {"\u00E4", '\x84'}, {"\u00FC", '\x81'}, {"\u2502", '\xB3'},
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        bool found = false;
        for (const Glyph& g : glyphs) {
            if (utf8.substr(i, g.utf8.size()) == g.utf8) {
                out.push_back(g.cp437);
                i += g.utf8.size();
                found = true;
                break;
            }
        }
        if (!found) throw std::invalid_argument("no code page 437 glyph in the test table");
    }
    return out;
}

}  // namespace net
