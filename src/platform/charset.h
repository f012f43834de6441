// Charsets of received text: how the bytes of a frame's text become screen
// cells (code page 437 bytes), for stations that send Latin-1 or UTF-8.
//
// cp437   every byte is its own cell (the classic behaviour).
// latin1  every byte is an ISO 8859-1 character: the cell of the same
//         character in code page 437, or MissingGlyph where it has none
//         (the C1 controls 0x80-0x9F among them).
// utf8    a valid UTF-8 sequence is one character: its code page 437 cell,
//         or MissingGlyph where code page 437 has none (a 4-byte sequence
//         always). The bytes of an invalid sequence (overlong forms,
//         surrogates, values above U+10FFFF, a sequence broken off, a stray
//         continuation byte) are shown one cell each, as code page 437;
//         the byte that broke a sequence off starts afresh.
// Bytes below 0x80 stay themselves in every charset.
//
// Everything here works on fixed tables and caller's buffers: no heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/str255.h"

enum class Charset : uint8_t { Cp437, Latin1, Utf8 };

// The names of the command line: "cp437", "latin1", "utf8" (any case); false
// for any other name.
bool charsetFromName(std::string_view name, Charset& charset);
std::string_view charsetName(Charset charset);

// The cell shown for a character code page 437 does not have: the medium
// shade, which no Latin-1 byte and hardly any text produces, and which stands
// out from the marks of the dumps (the CR mark 0xFE, the "\xB0" of the header
// lines) and from a real question mark.
constexpr uint8_t MissingGlyph = 0xB1;

// Turns runs of received bytes into cells. A UTF-8 sequence cut at the end
// of one run is held back and completed by the next one (the text dump
// writes a frame's text in runs of up to 128 bytes); finish() shows what is
// still held back at the end of a text.
class CharsetDecoder {
public:
    // Cells convert() may write beyond the length of its input: a sequence
    // held back from the run before that turns out broken.
    static constexpr std::size_t MaxCarry = 3;

    explicit CharsetDecoder(Charset charset = Charset::Cp437) : charset_(charset) {}
    Charset charset() const { return charset_; }
    // Changes the charset; anything held back is dropped.
    void setCharset(Charset charset);

    // Converts n bytes into cells at out, which has room for n + MaxCarry
    // bytes; returns the number of cells written.
    std::size_t convert(const uint8_t* in, std::size_t n, uint8_t* out);
    // The cells of a sequence still held back (its bytes as code page 437),
    // at most MaxCarry; afterwards nothing is held back.
    std::size_t finish(uint8_t* out);
    // Bytes held back for the next run.
    std::size_t pending() const { return held_; }

private:
    std::size_t flushHeld(uint8_t* out);

    Charset charset_;
    uint8_t heldBytes_[MaxCarry] = {};
    uint8_t held_ = 0;
    uint8_t need_ = 0;                  // continuation bytes still to come
    uint8_t low_ = 0x80, high_ = 0xBF;  // range of the next continuation byte
    char32_t value_ = 0;
};

// The cell of one Unicode character: its code page 437 byte, or MissingGlyph.
uint8_t cellOfCharacter(char32_t c);

// The typed search expression (code page 437) as bytes of the charset, so
// that it can be compared with the bytes received. False when a character
// has no form in the charset (box drawing in Latin-1) or the result does not
// fit in 255 bytes: such an expression matches no received text. `out` then
// holds what could be encoded.
bool encodeInCharset(Charset charset, std::string_view cp437, Str255& out);
