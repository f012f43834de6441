// The one harness of the decoder tests: runs a decoder with a console and
// settings of its own (no program state, no directory) and collects what it
// wrote to the traffic window: one entry per line, the last entry being the
// line the decoder left open (empty when it ended its last line), with one
// attribute per byte. The colour roles the decoders use get distinct values
// so that a test can tell them apart. The bytes stand alone in a buffer of
// their exact size, so that AddressSanitizer stops at any read beyond them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "decoders/decoder_context.h"
#include "platform/text_screen.h"
#include "support/fake_platform.h"
#include "support/net_builder.h"
#include "util/byte_reader.h"

namespace net {

namespace colour {
constexpr uint8_t NetRom = 0x1E, Segment = 0x2E, Arp = 0x3E, Misc = 0x4E, Ip = 0x5E, TextData = 0x4F,
                  Ctrl = 0x3C, Hex = 0x2A, Before = 0x07;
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
    // Every byte of the first `part` in line `line` has the attribute.
    ::testing::AssertionResult colour(std::size_t line, std::string_view part, uint8_t attr) const {
        if (line >= lines.size()) return ::testing::AssertionFailure() << "no line " << line;
        std::size_t at = lines[line].find(part);
        if (at == std::string::npos)
            return ::testing::AssertionFailure()
                   << "'" << part << "' not in line " << line << ": " << lines[line];
        for (std::size_t i = at; i < at + part.size(); ++i)
            if (attrs[line][i] != attr)
                return ::testing::AssertionFailure()
                       << "byte " << i << " of line " << line << " has attribute 0x" << std::hex
                       << int(attrs[line][i]) << ", not 0x" << int(attr);
        return ::testing::AssertionSuccess();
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

// The bytes in a buffer of exactly their size.
class ExactBuffer {
public:
    explicit ExactBuffer(const Bytes& b) : size_(b.size()), data_(new uint8_t[b.size() > 0 ? b.size() : 1]) {
        if (!b.empty()) std::memcpy(data_.get(), b.data(), b.size());
    }
    ByteReader reader() const { return ByteReader(data_.get(), size_); }

private:
    std::size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

inline ByteReader view(const Bytes& b) { return ByteReader(b.data(), b.size()); }

using DecodeFn = std::function<void(const DecoderContext&)>;
using BodyDecoder = std::function<void(const DecoderContext&, ByteReader)>;

// A console and settings in the test colours; one of these serves any number
// of decodes (the sweeps), each starting on a cleared window.
class Capture {
public:
    Capture() { useDistinctColours(settings); }
    Settings settings;
    TextScreen screen{25};

    // endLine: end the line the decoder left open, as the frame display does.
    Screen run(const DecodeFn& decode, bool endLine = false) {
        screen.clearWindow();
        screen.setAttribute(colour::Before);
        LineCollector lines;
        screen.setSink(&lines);
        decode(DecoderContext{screen, settings});
        if (endLine) screen.endLine();
        screen.setSink(nullptr);
        Screen s;
        s.lines = lines.lines;
        s.attrs = lines.attrs;
        if (!endLine) {
            s.lines.push_back(lines.pending);
            s.attrs.push_back(lines.pendingAttrs);
        }
        for (int r = 1; r <= screen.windowHeight(Window::Traffic); ++r) {
            std::string row = screen.windowRowText(Window::Traffic, r);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            s.rows.push_back(row);
        }
        s.cursorRow = screen.row();
        s.cursorColumn = screen.column();
        return s;
    }
    Screen runBody(const BodyDecoder& decode, const Bytes& body, bool endLine = false) {
        ExactBuffer buffer(body);
        return run([&](const DecoderContext& dc) { decode(dc, buffer.reader()); }, endLine);
    }
};

inline Screen capture(const DecodeFn& decode) {
    Capture c;
    return c.run(decode);
}

// One body decoder run on the bytes.
inline Screen captureBody(const BodyDecoder& decode, const Bytes& body) {
    Capture c;
    return c.runBody(decode, body);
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
