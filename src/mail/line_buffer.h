// A line or block of output assembled in place, longer than one Str255: an
// index entry with its escaped texts, a group of mail header lines. It cuts
// silently at its capacity and never allocates.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

template <std::size_t Cap>
class LineBuffer {
public:
    void append(std::string_view s) {
        const std::size_t n = s.size() < Cap - len_ ? s.size() : Cap - len_;
        if (n) std::memcpy(buf_ + len_, s.data(), n);
        len_ += n;
    }
    LineBuffer& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    void clear() { len_ = 0; }
    std::size_t size() const { return len_; }
    const char* data() const { return buf_; }
    std::string_view view() const { return std::string_view(buf_, len_); }

private:
    char buf_[Cap];
    std::size_t len_ = 0;
};
