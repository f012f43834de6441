#include "serve/line_ring.h"

#include <cstring>
#include <memory>

std::size_t LineRecord::encode(const DisplayLine& line, uint8_t* out) {
    const std::size_t textLength =
        line.textLength < DisplayLine::MaxText ? line.textLength : DisplayLine::MaxText;
    const std::size_t runCount = line.runCount < DisplayLine::MaxRuns ? line.runCount : DisplayLine::MaxRuns;
    std::memcpy(out, &line.frame, 8);
    const uint16_t length16 = static_cast<uint16_t>(textLength);
    std::memcpy(out + 8, &length16, 2);
    out[10] = static_cast<uint8_t>(runCount);
    uint8_t* run = out + HeadSize;
    for (std::size_t r = 0; r < runCount; ++r, run += RunSize) {
        std::memcpy(run, &line.runs[r].length, 2);
        run[2] = line.runs[r].attr;
    }
    std::memcpy(run, line.text.data(), textLength);
    return HeadSize + runCount * RunSize + textLength;
}

void LineRecord::decode(const uint8_t* record, std::size_t size, DisplayLine& line) {
    line.frame = 0;
    line.textLength = 0;
    line.runCount = 0;
    if (size < HeadSize) return;
    std::memcpy(&line.frame, record, 8);
    uint16_t textLength = 0;
    std::memcpy(&textLength, record + 8, 2);
    const std::size_t runCount = record[10];
    if (runCount > DisplayLine::MaxRuns || textLength > DisplayLine::MaxText ||
        HeadSize + runCount * RunSize + textLength != size)
        return;
    const uint8_t* run = record + HeadSize;
    for (std::size_t r = 0; r < runCount; ++r, run += RunSize) {
        std::memcpy(&line.runs[r].length, run, 2);
        line.runs[r].attr = run[2];
    }
    std::memcpy(line.text.data(), run, textLength);
    line.textLength = textLength;
    line.runCount = static_cast<uint8_t>(runCount);
}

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

void LineRing::append(const uint8_t* records, const uint32_t* sizes, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += sizes[i];
    std::lock_guard<std::mutex> lock(mutex_);
    copyIn(written_, records, total);
    for (std::size_t i = 0; i < count; ++i) {
        places_[next_ % Lines] = Place{written_, sizes[i]};
        written_ += sizes[i];
        ++next_;
    }
    // Lines whose bytes were written over, or whose place was taken, are gone.
    while (oldest_ < next_ &&
           (next_ - oldest_ > Lines || places_[oldest_ % Lines].position + Bytes < written_))
        ++oldest_;
}

void LineRing::push(const DisplayLine& line) {
    uint8_t record[LineRecord::MaxSize];
    const uint32_t size = static_cast<uint32_t>(LineRecord::encode(line, record));
    append(record, &size, 1);
}

uint64_t LineRing::next() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

uint64_t LineRing::oldest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return oldest_;
}

void LineRing::copy(uint64_t from, uint8_t* out, std::size_t room, LineBatch& batch) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (from < oldest_) from = oldest_;
    batch.first = from;
    batch.count = 0;
    batch.bytes = 0;
    uint64_t seq = from;
    // The records of consecutive lines lie one after the other: one copy.
    while (held(seq) && batch.count < LineBatch::MaxLines) {
        const uint32_t size = places_[seq % Lines].size;
        if (batch.bytes + size > room) break;
        batch.sizes[batch.count++] = size;
        batch.bytes += size;
        ++seq;
    }
    if (batch.count > 0) copyOut(places_[from % Lines].position, out, batch.bytes);
}

std::size_t LineRing::read(uint64_t from, DisplayLine* out, std::size_t n, uint64_t& first) const {
    static constexpr std::size_t Room = 16 * 1024;
    auto buffer = std::make_unique<uint8_t[]>(Room);
    std::size_t count = 0;
    bool started = false;
    while (count < n) {
        LineBatch batch;
        copy(from, buffer.get(), Room, batch);
        if (!started) first = batch.first;
        started = true;
        if (batch.count == 0 || (count > 0 && batch.first != from)) break;
        const uint8_t* at = buffer.get();
        for (std::size_t i = 0; i < batch.count && count < n; ++i) {
            LineRecord::decode(at, batch.sizes[i], out[count]);
            out[count].seq = batch.first + i;
            at += batch.sizes[i];
            ++count;
        }
        from = batch.first + batch.count;
    }
    return count;
}
