// UTF-8 as the lines for other programs test it: a character of two to
// four bytes is valid when its bytes are those RFC 3629 allows (no overlong
// forms, no surrogates, nothing beyond U+10FFFF).
#pragma once

#include <cstddef>

#include "util/byte_reader.h"

// The length of the valid UTF-8 sequence of two to four bytes at offset, or 0.
std::size_t utf8SequenceAt(const ByteReader& bytes, std::size_t offset);
// True when every byte belongs to a valid UTF-8 character.
bool isValidUtf8(const ByteReader& bytes);
// The bytes as valid UTF-8 into out (room bytes): a byte that belongs to no
// valid character becomes U+FFFD. Stops before a character that does not
// fit; the length written.
std::size_t copyAsUtf8(const ByteReader& bytes, char* out, std::size_t room);
