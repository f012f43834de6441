// The small text, number, date and console helpers every part of the
// program uses. All texts are code page 437 bytes in `Str255` values and are
// cut silently at 255 characters.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/str255.h"

#include "util/local_time.h"

// --- text ------------------------------------------------------------------
// Inline: the header line and the display build every frame's texts with them.
inline void appendChar(Str255& text, char c) { text.push(c); }
inline void appendText(Str255& text, std::string_view more) { text.append(more); }
void trimLeft(Str255& text);
void trimRight(Str255& text);
Str255 trimmed(std::string_view text);
void trimControlRight(Str255& text);
void removeSpaces(Str255& text);
Str255 withoutSpaces(std::string_view text);
void padRight(Str255& text, uint8_t width);
Str255 fitWidth(std::string_view text, uint8_t width);
char lowerChar(char c);
Str255 upperGerman(std::string_view text);
Str255 lowerGerman(std::string_view text);
Str255 htmlEscape(std::string_view text);
// First word, removed from the text (a double-quoted word may hold blanks).
Str255 takeWord(Str255& text);

// --- numbers -----------------------------------------------------------------
Str255 wordToText(uint16_t value);
Str255 longToText(int32_t value);
Str255 wordToTextWidth(uint16_t value, int16_t width);
int32_t textToLong(std::string_view text);
char hexDigit(uint8_t value);
uint8_t hexDigitValue(char c);
Str255 byteToHex(uint8_t value);
Str255 wordToHex(uint16_t value);
Str255 longToHex(uint32_t value);
Str255 onOffText(bool on);
// An IPv4 address as "a.b.c.d".
Text<15> dottedQuad(const uint8_t (&bytes)[4]);
// Offset of the first occurrence of the pattern in the block, or -1.
int32_t findPattern(const uint8_t* block, uint16_t count, std::string_view pattern);

// --- dates and times of a local time ------------------------------------------
Str255 clockText(const LocalTime& t, int8_t hourOffset);
Str255 dateText(const LocalTime& t);
Str255 dateStamp(const LocalTime& t);
Str255 timeText(uint8_t hours, uint8_t minutes, uint8_t seconds);
Str255 mailDateText(int32_t seconds);
