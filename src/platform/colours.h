// PC text attributes on a terminal. The PC numbers its eight colours
// blue = 1, green = 2, red = 4; ANSI and curses number them red = 1,
// green = 2, blue = 4. An attribute byte holds the foreground in its low
// nibble (8-15 bright), the background in bits 4-6 and blink in bit 7.
#pragma once

#include <cstddef>
#include <cstdint>

// ANSI / curses colour number (0-7) of a PC colour (0-7).
constexpr uint8_t PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t pcForeground(uint8_t attr) { return attr & 0x0F; }
constexpr uint8_t pcBackground(uint8_t attr) { return (attr >> 4) & 0x07; }
constexpr bool pcBlink(uint8_t attr) { return (attr & 0x80) != 0; }

// Terminal colour index of a PC foreground on a 16-colour terminal (the
// bright ones are 8-15) and of a background (0-7).
constexpr uint8_t terminalForeground16(uint8_t attr) {
    uint8_t fg = pcForeground(attr);
    return static_cast<uint8_t>(PcToAnsi[fg & 7] + (fg & 8));
}
constexpr uint8_t terminalBackground(uint8_t attr) { return PcToAnsi[pcBackground(attr)]; }

// The SGR sequence that sets an attribute, e.g. "\x1b[0;94;40m" for bright
// blue on black, with ";5" for blink. Writes at most 16 bytes; returns the
// length.
std::size_t ansiAttributeSequence(uint8_t attr, char* out);
