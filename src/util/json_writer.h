// A JSON text written straight into a caller's buffer: objects, arrays,
// keys and values in the order they are given, the commas between them put
// in by the writer. Nothing is allocated, so a line per frame costs no heap.
//
// Strings are written as UTF-8: '"', '\' and control characters escaped,
// and every byte that does not belong to a valid UTF-8 character written as
// U+FFFD, so that whatever came off the air the text is valid JSON. Numbers
// are written in the shortest form that reads back to the same value; a
// value that is no finite number is written as null.
//
// The writer never writes past its buffer: once a text does not fit it
// stops and says so (overflowed()), and what it wrote is then no whole text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

class JsonWriter {
public:
    JsonWriter(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the next value in an object. Keys are the program's own
    // names and are written as they are.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(bool b);
    template <std::integral T>
    requires(!std::same_as<T, bool>) void value(T n) { integer(static_cast<int64_t>(n)); }
    void value(double d);
    void value(std::nullptr_t);
    // Bytes as a string in base64 (RFC 4648, with padding).
    void base64(const uint8_t* bytes, std::size_t count);

    // A key and its value.
    template <class T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    std::size_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }

private:
    void open(char c);
    void close(char c);
    // Before a value: the comma after the one before it, unless a key or the
    // opening bracket comes first.
    void separate();
    void integer(int64_t n);
    void put(char c) {
        if (size_ < capacity_)
            out_[size_++] = c;
        else
            overflowed_ = true;
    }
    void put(std::string_view s);

    char* out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool overflowed_ = false;
    bool afterValue_ = false;
    bool afterKey_ = false;
};
