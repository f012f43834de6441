// The display lines the receive loop publishes for the web view: a bounded
// ring of the traffic window's lines, each as its code page 437 text and
// its runs of one attribute, as the screen model has them, numbered in the
// order they were written. The receive loop adds a line under the ring's
// lock, which it holds for one copy; readers copy what they need under the
// same lock and format it afterwards. When the ring is full the oldest
// lines go: a reader that falls behind finds them gone (and can tell how
// many it lost by the numbers), never the loop waiting for it.
//
// Everything is fixed in size: the lines' bytes in one block (256 KB, some
// 2,500 lines of the usual length, never fewer than 250), their places in an
// index of fixed length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

// One run of cells with one attribute.
struct LineRun {
    uint16_t length = 0;
    uint8_t attr = 0;
};

// A line as it is written into and read from the ring.
struct DisplayLine {
    static constexpr std::size_t MaxText = 1024;
    static constexpr std::size_t MaxRuns = 64;
    uint64_t seq = 0;
    // The frame whose handling wrote the line (counted from 1); 0 for lines
    // between frames (the title block, link messages).
    uint64_t frame = 0;
    uint16_t textLength = 0;
    uint8_t runCount = 0;
    std::array<LineRun, MaxRuns> runs{};
    std::array<uint8_t, MaxText> text{};

    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char*>(text.data()), textLength);
    }
};

class LineRing {
public:
    static constexpr std::size_t Bytes = 256 * 1024;
    static constexpr std::size_t Lines = 4096;

    // Adds a line; its seq is set here.
    void push(const DisplayLine& line);

    // The number the next line will get (lines 0 .. next()-1 were written).
    uint64_t next() const;
    // The oldest line still held.
    uint64_t oldest() const;

    // Copies lines from `from` on into out (at most n); returns how many.
    // `first` is set to the seq of the first line copied: from, or the
    // oldest line held when `from` is gone already.
    std::size_t read(uint64_t from, DisplayLine* out, std::size_t n, uint64_t& first) const;

private:
    struct Place {
        uint64_t position = 0;  // in the stream of bytes written
        uint32_t size = 0;
    };
    void copyIn(uint64_t position, const void* data, std::size_t n);
    void copyOut(uint64_t position, void* data, std::size_t n) const;
    bool held(uint64_t seq) const { return seq >= oldest_ && seq < next_; }

    mutable std::mutex mutex_;
    uint64_t next_ = 0;
    uint64_t oldest_ = 0;
    uint64_t written_ = 0;  // bytes written in all
    // Not cleared when made: only what was written is ever read, and a
    // block left untouched takes no memory.
    std::array<Place, Lines> places_;
    std::array<uint8_t, Bytes> bytes_;
};
