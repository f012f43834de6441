// Length-prefixed text of code page 437 bytes with a fixed capacity.
//
// Every text of the program is one of these: it never allocates, and every
// operation that would make it longer than its capacity cuts silently.
// `Str255` is the common kind; smaller fields (the program title, settings
// key names) use `Text<N>` and cut at N when assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Cap>
class Text {
    static_assert(Cap >= 1 && Cap <= 255, "length must fit in one byte");

public:
    static constexpr std::size_t capacity = Cap;

    // Only the characters in use are ever written or copied: a text is not
    // zero-filled when it is made, and copies take its length, not its
    // capacity (texts are made and copied for every frame).
    Text() {}  // NOLINT: the buffer beyond the length is never read
    Text(const Text& o) : len_(o.len_) { std::memcpy(buf_, o.buf_, len_); }
    Text& operator=(const Text& o) {
        len_ = o.len_;
        std::memmove(buf_, o.buf_, len_);
        return *this;
    }
    Text(const char* s) { assign(std::string_view(s)); }  // NOLINT: literals convert
    Text(std::string_view s) { assign(s); }               // NOLINT
    template <std::size_t C2>
    Text(const Text<C2>& o) {
        assign(o.view());
    }  // NOLINT: cut to this capacity

    Text& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    Text& operator=(const char* s) {
        assign(std::string_view(s));
        return *this;
    }
    template <std::size_t C2>
    Text& operator=(const Text<C2>& o) {
        assign(o.view());
        return *this;
    }

    void assign(std::string_view s) {
        len_ = static_cast<uint8_t>(s.size() < Cap ? s.size() : Cap);
        if (len_) std::memcpy(buf_, s.data(), len_);
    }
    void assign(const uint8_t* p, std::size_t n) {
        assign(std::string_view(reinterpret_cast<const char*>(p), n));
    }

    std::size_t size() const { return len_; }
    std::size_t length() const { return len_; }
    bool empty() const { return len_ == 0; }
    const char* data() const { return buf_; }
    char* data() { return buf_; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(buf_); }
    std::string_view view() const { return std::string_view(buf_, len_); }
    std::string str() const { return std::string(buf_, len_); }
    operator std::string_view() const { return view(); }  // NOLINT

    // 0-based access; code that counts positions from 1, as the bulletin
    // start-line forms are given, subtracts one.
    char operator[](std::size_t i) const { return buf_[i]; }
    char& operator[](std::size_t i) { return buf_[i]; }
    uint8_t byteAt(std::size_t i) const { return static_cast<uint8_t>(buf_[i]); }

    void clear() { len_ = 0; }
    // Shortens (never lengthens) the text.
    void truncate(std::size_t n) {
        if (n < len_) len_ = static_cast<uint8_t>(n);
    }
    // Appends one character if there is room.
    void push(char c) {
        if (len_ < Cap) buf_[len_++] = c;
    }
    // Appends, cut at the capacity.
    void append(std::string_view s) {
        std::size_t room = Cap - len_;
        std::size_t n = s.size() < room ? s.size() : room;
        if (n) std::memcpy(buf_ + len_, s.data(), n);
        len_ = static_cast<uint8_t>(len_ + n);
    }
    Text& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    Text& operator+=(char c) {
        push(c);
        return *this;
    }

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }

private:
    uint8_t len_ = 0;
    char buf_[Cap];
};

using Str255 = Text<255>;
