// A local date and time as the program sees it: the PC's DOS clock, or the
// recorded time of a frame read from a capture.
#pragma once

struct LocalTime {
    int year = 1970, month = 1, day = 1;  // full year, 1..12, 1..31
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};
