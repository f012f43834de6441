// Traffic-window lines as UTF-8 output lines: every code page 437 byte as
// its glyph, optionally with ANSI colours that are reset at each line end.
// Used by --plain and for the lines kept for after the full-screen UI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/colours.h"
#include "platform/cp437.h"

class Utf8LineFormat {
public:
    explicit Utf8LineFormat(bool colour) : colour_(colour) {}

    // Out needs append(const char*, std::size_t).
    template <class Out>
    void put(Out& out, std::string_view bytes, uint8_t attr) {
        if (bytes.empty()) return;
        if (colour_ && attr != shown_) {
            char seq[16];
            out.append(seq, ansiAttributeSequence(attr, seq));
            shown_ = attr;
            coloured_ = true;
        }
        // Printable ASCII is its own UTF-8: copy such runs whole.
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t run = i;
            while (run < bytes.size() && bytes[run] >= 0x20 && bytes[run] < 0x7F) ++run;
            if (run > i) {
                out.append(bytes.data() + i, run - i);
                i = run;
                continue;
            }
            const Utf8Glyph& g = cp437Utf8(static_cast<uint8_t>(bytes[i++]));
            out.append(g.bytes, g.size);
        }
    }

    template <class Out>
    void endLine(Out& out) {
        if (coloured_) out.append("\x1b[0m", 4);
        out.append("\n", 1);
        shown_ = -1;
        coloured_ = false;
    }

private:
    bool colour_;
    bool coloured_ = false;
    int shown_ = -1;
};
