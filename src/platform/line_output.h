// The traffic window's lines as UTF-8 in one fixed output block: every code
// page 437 byte as its glyph, optionally with ANSI colours that are reset at
// each line end. The console appends to it straight (no virtual call per
// run), a 256-entry table gives each byte's UTF-8, and the owner is asked to
// drain the block when it fills. Nothing is allocated per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/colours.h"
#include "platform/cp437.h"

class LineOutput {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;
    // Called when the block cannot take the next piece: the owner writes
    // out what is waiting (pending()) and calls clear(). A drain that cannot
    // write leaves the block as it is and calls lose(): the output is gone.
    using Drain = void (*)(void* owner, LineOutput& out);

    LineOutput(bool colour, Drain drain, void* owner) : colour_(colour), drain_(drain), owner_(owner) {}
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    void put(std::string_view bytes, uint8_t attr) {
        // At most 3 bytes of UTF-8 a glyph, copied 4 at a time: a run that
        // fits in the same attribute goes in at once (nearly all of them).
        if (used_ + 3 * bytes.size() + 4 <= BlockSize && !lost_ && (!colour_ || attr == shown_)) {
            used_ = static_cast<std::size_t>(glyphs(bytes.data(), bytes.size(), block_ + used_) - block_);
            return;
        }
        putSlowly(bytes, attr);
    }

    void endLine() {
        if (lost_ || !room(5)) return;
        if (coloured_) {
            std::memcpy(block_ + used_, "\x1b[0m", 4);
            used_ += 4;
        }
        block_[used_++] = '\n';
        shown_ = -1;
        coloured_ = false;
    }

    // Asks the owner to write out what is waiting.
    void flush() {
        if (used_ > 0 && !lost_) drain_(owner_, *this);
    }
    std::string_view pending() const { return std::string_view(block_, used_); }
    // The first n waiting bytes went out.
    void consumed(std::size_t n) {
        if (n >= used_) {
            used_ = 0;
        } else {
            std::memmove(block_, block_ + n, used_ - n);
            used_ -= n;
        }
    }
    // The output is gone (a closed pipe, a failed write): nothing more is kept.
    void lose() {
        lost_ = true;
        used_ = 0;
    }
    bool lost() const { return lost_; }

private:
    // A run in another attribute (its colour first), or one that does not
    // fit in the block as it is: in chunks, the block drained between them.
    __attribute__((noinline)) void putSlowly(std::string_view bytes, uint8_t attr) {
        if (bytes.empty() || lost_) return;
        if (colour_ && attr != shown_) {
            if (!room(16)) return;
            used_ += ansiAttributeSequence(attr, block_ + used_);
            shown_ = attr;
            coloured_ = true;
        }
        constexpr std::size_t Chunk = 1024;
        for (std::size_t at = 0; at < bytes.size(); at += Chunk) {
            const std::size_t n = bytes.size() - at < Chunk ? bytes.size() - at : Chunk;
            if (!room(3 * n + 1)) return;
            used_ = static_cast<std::size_t>(glyphs(bytes.data() + at, n, block_ + used_) - block_);
        }
    }

    // The UTF-8 of n glyphs at out (room for 3 * n + 4 bytes); returns the
    // end of what was written.
    static char* glyphs(const char* in, std::size_t n, char* out) {
        for (std::size_t i = 0;;) {
            // Printable ASCII is its own UTF-8: eight bytes at a time ...
            for (; i + 8 <= n; i += 8) {
                uint64_t w;
                std::memcpy(&w, in + i, 8);
                if (!printableAscii(w)) break;
                std::memcpy(out, in + i, 8);
                out += 8;
            }
            // ... and the eight that are not (or the last few) one by one,
            // so that a text with an umlaut goes on eight at a time after it.
            const std::size_t stop = i + 8 < n ? i + 8 : n;
            if (i == stop) return out;
            for (; i < stop; ++i) {
                const uint8_t c = static_cast<uint8_t>(in[i]);
                if (c - 0x20u < 0x5Fu) {
                    *out++ = static_cast<char>(c);
                    continue;
                }
                const Utf8Glyph& g = cp437Utf8(c);
                std::memcpy(out, g.bytes, 4);
                out += g.size;
            }
        }
    }

    // All eight bytes of w lie in 0x20..0x7E (their glyphs are themselves).
    static bool printableAscii(uint64_t w) {
        constexpr uint64_t High = 0x8080808080808080ull, Ones = 0x0101010101010101ull;
        const uint64_t belowBlank = (w - 0x20 * Ones) & ~w & High;
        const uint64_t del = ((w ^ (0x7F * Ones)) - Ones) & ~(w ^ (0x7F * Ones)) & High;
        return ((w & High) | belowBlank | del) == 0;
    }

    // True when n more bytes fit (after draining if need be); 4 extra for
    // the whole-glyph copy.
    bool room(std::size_t n) {
        if (used_ + n + 4 <= BlockSize) return true;
        flush();
        return !lost_ && used_ + n + 4 <= BlockSize;
    }

    bool colour_;
    bool coloured_ = false;
    int shown_ = -1;
    bool lost_ = false;
    Drain drain_;
    void* owner_;
    std::size_t used_ = 0;
    char block_[BlockSize];
};
