// The UART's divisor and line control value as termios settings.
#pragma once

#include <termios.h>

#include <cstdint>

// The speed 115200 / divisor, rounded to the nearest standard speed.
// Divisor 0 does not occur (the command line refuses the baud rates that
// give it); it is taken as 1.
speed_t speedForDivisor(uint16_t divisor);
// The baud rate of a termios speed (0 for one not in the table).
long baudOfSpeed(speed_t speed);
// Data bits, stop bits and parity of an 8250 line control value.
void applyLineControl(termios& t, uint8_t lineControl);
