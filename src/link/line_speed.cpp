#include "link/line_speed.h"

namespace {
struct SpeedRow {
    long baud;
    speed_t speed;
};
constexpr SpeedRow Speeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};
}  // namespace

speed_t speedForDivisor(uint16_t divisor) {
    double baud = 115200.0 / (divisor == 0 ? 1 : divisor);
    const SpeedRow* best = &Speeds[0];
    for (const SpeedRow& row : Speeds) {
        // Nearest by ratio, so that 1001 baud comes out as 1200 rather than 600.
        double a = baud / static_cast<double>(row.baud), b = baud / static_cast<double>(best->baud);
        if (a < 1) a = 1 / a;
        if (b < 1) b = 1 / b;
        if (a < b) best = &row;
    }
    return best->speed;
}

long baudOfSpeed(speed_t speed) {
    for (const SpeedRow& row : Speeds)
        if (row.speed == speed) return row.baud;
    return 0;
}

void applyLineControl(termios& t, uint8_t lineControl) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    switch (lineControl & 0x03) {
        case 0:
            t.c_cflag |= CS5;
            break;
        case 1:
            t.c_cflag |= CS6;
            break;
        case 2:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    if (lineControl & 0x04) t.c_cflag |= CSTOPB;
    if (lineControl & 0x08) {
        t.c_cflag |= PARENB;
        if (!(lineControl & 0x10)) t.c_cflag |= PARODD;
    }
}
