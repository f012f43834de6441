// The display lines the receive loop publishes for the web view: a bounded
// ring of the traffic window's lines, each as its code page 437 text and
// its runs of one attribute, as the screen model has them, numbered in the
// order they were written. Lines are kept encoded (LineRecord), one after
// the other in one block of bytes.
//
// The lock is held for copies only: the receive loop adds the lines of a
// frame in one copy, a reader takes as many whole lines as its buffer holds
// in one copy and decodes them afterwards. When the ring is full the oldest
// lines go: a reader that falls behind finds them gone (and can tell how
// many it lost by the numbers), never the loop waiting for it.
//
// Everything is fixed in size: the lines' bytes in one block (256 KB, some
// 2,500 lines of the usual length, never fewer than 200), their places in
// an index of fixed length.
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

// A line's bytes in the ring: the frame number (8 bytes), the text length
// (2), the run count (1), each run as its length (2) and attribute (1),
// then the text.
namespace LineRecord {
constexpr std::size_t HeadSize = 8 + 2 + 1;
constexpr std::size_t RunSize = 3;
constexpr std::size_t MaxSize = HeadSize + RunSize * DisplayLine::MaxRuns + DisplayLine::MaxText;
// Writes the line's record at out (room for MaxSize); returns its size.
std::size_t encode(const DisplayLine& line, uint8_t* out);
// Reads a record of `size` bytes back into line (seq is not set).
void decode(const uint8_t* record, std::size_t size, DisplayLine& line);
}  // namespace LineRecord

// Whole records copied out of the ring, one after the other.
struct LineBatch {
    static constexpr std::size_t MaxLines = 128;
    uint64_t first = 0;  // the seq of the first record
    std::size_t count = 0;
    std::array<uint32_t, MaxLines> sizes{};
    std::size_t bytes = 0;  // used of the caller's buffer
};

class LineRing {
public:
    static constexpr std::size_t Bytes = 256 * 1024;
    static constexpr std::size_t Lines = 4096;

    // Adds `count` encoded records, `sizes` bytes each, one after the other
    // at `records`; they get the next numbers.
    void append(const uint8_t* records, const uint32_t* sizes, std::size_t count);
    // Adds one line.
    void push(const DisplayLine& line);

    // The number the next line will get (lines 0 .. next()-1 were written).
    uint64_t next() const;
    // The oldest line still held.
    uint64_t oldest() const;

    // Copies the records of lines from `from` on into out, as many whole ones
    // as `room` bytes hold (at least one when room >= LineRecord::MaxSize).
    // batch.first is `from`, or the oldest line held when `from` is gone.
    void copy(uint64_t from, uint8_t* out, std::size_t room, LineBatch& batch) const;
    // Lines from `from` on, decoded, at most n; returns how many. `first` as
    // batch.first above.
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
