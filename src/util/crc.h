// The two table-driven CRC-16s: CRC-16/ARC checks SMACK frames, the
// XMODEM form checks broadcast frames and fingerprints spied bodies.
#pragma once

#include <cstdint>

// CRC-16/ARC starting from the table entry of the lead byte.
uint16_t crcArc(uint8_t leadByte, const uint8_t* block, uint16_t count);
// CRC-16 polynomial 0x1021, not reflected, from the given start value.
uint16_t crcXmodem(uint16_t start, const uint8_t* block, uint16_t count);
