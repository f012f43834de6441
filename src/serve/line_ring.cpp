#include "serve/line_ring.h"

#include <cstring>

// A line in the block: the frame number (8 bytes), the text length (2),
// the run count (1), each run as its length (2) and attribute (1), then the
// text. A line may wrap from the block's end to its start.
namespace {
constexpr std::size_t HeadSize = 8 + 2 + 1;
constexpr std::size_t RunSize = 3;
}  // namespace

void LineRing::copyIn(uint64_t position, const void* data, std::size_t n) {
    const std::size_t at = static_cast<std::size_t>(position % Bytes);
    const std::size_t first = n < Bytes - at ? n : Bytes - at;
    std::memcpy(bytes_.data() + at, data, first);
    if (first < n) std::memcpy(bytes_.data(), static_cast<const uint8_t*>(data) + first, n - first);
}

void LineRing::copyOut(uint64_t position, void* data, std::size_t n) const {
    const std::size_t at = static_cast<std::size_t>(position % Bytes);
    const std::size_t first = n < Bytes - at ? n : Bytes - at;
    std::memcpy(data, bytes_.data() + at, first);
    if (first < n) std::memcpy(static_cast<uint8_t*>(data) + first, bytes_.data(), n - first);
}

void LineRing::push(const DisplayLine& line) {
    const std::size_t textLength =
        line.textLength < DisplayLine::MaxText ? line.textLength : DisplayLine::MaxText;
    const std::size_t runCount = line.runCount < DisplayLine::MaxRuns ? line.runCount : DisplayLine::MaxRuns;
    // The record is put together before the lock is taken.
    uint8_t head[HeadSize + RunSize * DisplayLine::MaxRuns];
    std::memcpy(head, &line.frame, 8);
    const uint16_t length16 = static_cast<uint16_t>(textLength);
    std::memcpy(head + 8, &length16, 2);
    head[10] = static_cast<uint8_t>(runCount);
    for (std::size_t r = 0; r < runCount; ++r) {
        std::memcpy(head + HeadSize + r * RunSize, &line.runs[r].length, 2);
        head[HeadSize + r * RunSize + 2] = line.runs[r].attr;
    }
    const std::size_t headSize = HeadSize + runCount * RunSize;
    const std::size_t size = headSize + textLength;

    std::lock_guard<std::mutex> lock(mutex_);
    copyIn(written_, head, headSize);
    copyIn(written_ + headSize, line.text.data(), textLength);
    places_[next_ % Lines] = Place{written_, static_cast<uint32_t>(size)};
    written_ += size;
    ++next_;
    // Lines whose bytes were written over, or whose place was taken, are gone.
    while (oldest_ < next_ &&
           (next_ - oldest_ > Lines || places_[oldest_ % Lines].position + Bytes < written_))
        ++oldest_;
}

uint64_t LineRing::next() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

uint64_t LineRing::oldest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return oldest_;
}

std::size_t LineRing::read(uint64_t from, DisplayLine* out, std::size_t n, uint64_t& first) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (from < oldest_) from = oldest_;
    first = from;
    std::size_t count = 0;
    for (uint64_t seq = from; count < n && held(seq); ++seq, ++count) {
        const Place& p = places_[seq % Lines];
        DisplayLine& line = out[count];
        uint8_t head[HeadSize + RunSize * DisplayLine::MaxRuns];
        copyOut(p.position, head, HeadSize);
        line.seq = seq;
        std::memcpy(&line.frame, head, 8);
        std::memcpy(&line.textLength, head + 8, 2);
        line.runCount = head[10];
        copyOut(p.position + HeadSize, head + HeadSize, line.runCount * RunSize);
        for (std::size_t r = 0; r < line.runCount; ++r) {
            std::memcpy(&line.runs[r].length, head + HeadSize + r * RunSize, 2);
            line.runs[r].attr = head[HeadSize + r * RunSize + 2];
        }
        copyOut(p.position + HeadSize + line.runCount * RunSize, line.text.data(), line.textLength);
    }
    return count;
}
