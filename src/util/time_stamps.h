// Seconds since 1 January 1970, counted from local date and time as they are.
#pragma once

#include <cstdint>

#include "util/local_time.h"

// A year of 1900 or less counts from 1900 (96 means 1996).
int32_t unixSeconds(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute, uint8_t second);
// The count of a local date and time (the clock's, or a frame's).
int32_t unixSecondsNow(const LocalTime& t);
