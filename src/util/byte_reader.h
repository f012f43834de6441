// Bounded reading of received bytes.
//
// Frames come off the air and anyone can send anything, so every decoder
// reads frame bytes through a ByteReader: it cannot read outside the bytes it
// was given. A read past the end yields 0, moves to the end and sets a sticky
// `truncated()` flag; the decoder decides once what it then shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t size() const { return size_; }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }
    bool truncated() const { return truncated_; }
    // True when n more bytes can be read from the current position.
    bool has(std::size_t n) const { return n <= remaining(); }
    const uint8_t* data() const { return data_; }
    const uint8_t* here() const { return data_ + pos_; }

    // Absolute peek: the byte at offset, or 0 when it lies outside (no flag).
    uint8_t at(std::size_t offset) const { return offset < size_ ? data_[offset] : 0; }
    bool contains(std::size_t offset, std::size_t n = 1) const {
        return offset <= size_ && n <= size_ - offset;
    }
    // Absolute peek at a 24-bit little-endian number: 0 unless all three
    // bytes lie inside (no flag).
    uint32_t le24At(std::size_t offset) const {
        if (!contains(offset, 3)) return 0;
        return uint32_t(data_[offset]) | (uint32_t(data_[offset + 1]) << 8) |
               (uint32_t(data_[offset + 2]) << 16);
    }

    uint8_t u8() {
        if (!has(1)) return fail();
        return data_[pos_++];
    }
    uint16_t be16() {
        if (!has(2)) return fail();
        uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint16_t le16() {
        if (!has(2)) return fail();
        uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t be32() {
        if (!has(4)) return fail();
        uint32_t v = (uint32_t(data_[pos_]) << 24) | (uint32_t(data_[pos_ + 1]) << 16) |
                     (uint32_t(data_[pos_ + 2]) << 8) | uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return v;
    }
    uint32_t le32() {
        if (!has(4)) return fail();
        uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                     (uint32_t(data_[pos_ + 2]) << 16) | (uint32_t(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    // Skips n bytes; past the end it stops there and marks the reader truncated.
    void skip(std::size_t n) {
        if (!has(n)) {
            fail();
            return;
        }
        pos_ += n;
    }
    // Moves to an absolute offset (clamped to the end, which marks truncation).
    void seek(std::size_t offset) {
        if (offset > size_) {
            fail();
            return;
        }
        pos_ = offset;
    }
    // The next n bytes as a reader of their own (cut at the end, marking this one).
    ByteReader take(std::size_t n) {
        std::size_t k = has(n) ? n : remaining();
        ByteReader sub(data_ + pos_, k);
        if (k < n) truncated_ = true;
        pos_ += k;
        return sub;
    }
    // A reader over [offset, offset + n) of the same bytes, cut at the end.
    ByteReader slice(std::size_t offset, std::size_t n) const {
        if (offset >= size_) return ByteReader(data_ + size_, 0);
        std::size_t k = n <= size_ - offset ? n : size_ - offset;
        return ByteReader(data_ + offset, k);
    }
    // The rest as a reader; this one moves to its end.
    ByteReader rest() { return take(remaining()); }
    std::string_view restView() const {
        return std::string_view(reinterpret_cast<const char*>(data_ + pos_), remaining());
    }

private:
    uint8_t fail() {
        truncated_ = true;
        pos_ = size_;
        return 0;
    }

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool truncated_ = false;
};
