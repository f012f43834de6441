// Code page 437 at the terminal: every byte value has a glyph, drawn as its
// Unicode character (0x01-0x1F and 0x7F included), and typed UTF-8 is turned
// back into code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character shown for a byte (0x00 shows as a blank).
char32_t cp437ToUnicode(uint8_t byte);

// A glyph as UTF-8, ready to copy out.
struct Utf8Glyph {
    char bytes[4];
    uint8_t size;
};
// Indexed by the byte: its glyph as UTF-8.
extern const std::array<Utf8Glyph, 256> Cp437Utf8Table;
inline const Utf8Glyph& cp437Utf8(uint8_t byte) { return Cp437Utf8Table[byte]; }

// Encodes one character as UTF-8 into out (room for 4); returns the length,
// 0 for values outside Unicode or surrogates.
std::size_t encodeUtf8(char32_t c, char* out);

// The byte whose glyph is c, or -1 when code page 437 has no such character.
// ASCII maps to itself; a few look-alikes are accepted (Greek beta for 0xE1,
// Greek mu for 0xE6, the ohm sign for 0xEA).
int unicodeToCp437(char32_t c);

// Appends bytes as UTF-8 glyphs.
void appendCp437AsUtf8(std::string& out, std::string_view bytes);
std::string cp437ToUtf8(std::string_view bytes);

// Reads UTF-8 text one byte at a time and yields its characters, for
// unicodeToCp437 to turn into code page 437 bytes. Malformed sequences
// (broken off, overlong, surrogates, stray bytes) are dropped.
class Utf8ToCp437 {
public:
    // Feeds one byte; returns the completed character (a Unicode value), or
    // -1 when none is complete yet or the bytes were dropped.
    int32_t feedUnicode(uint8_t byte);
    bool midCharacter() const { return need_ != 0; }
    void reset() { need_ = 0; }

private:
    char32_t value_ = 0;
    char32_t min_ = 0;
    int need_ = 0;
};

// The whole text in code page 437 (an expression given on the command
// line): false when it is no valid UTF-8 or holds a character code page
// 437 lacks.
bool utf8ToCp437Exactly(std::string_view text, std::string& out);
