// What replaces the PC: the small interfaces through which the program
// reaches its keyboard, speaker, clock and files. Tests replace each with a
// scripted keyboard, a recording speaker, a fixed clock and a temporary
// directory; the program proper uses the terminal and the system.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/local_time.h"

// Keys in DOS codes: an extended key (F1-F5, arrows, Home, End) reads as 0
// and then its scan code on the next readKey().
namespace Key {
constexpr uint8_t CtrlC = 3, CtrlD = 4, Backspace = 8, CtrlH = 8, Tab = 9, Enter = 13, Esc = 27, Space = 32;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F;
constexpr uint8_t Home = 0x47, Up = 0x48, Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50;
}  // namespace Key

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // False when there is no keyboard at all (--plain): a pause returns at once.
    virtual bool present() const { return true; }
    virtual bool keyPressed() = 0;
    virtual uint8_t readKey() = 0;
    // Descriptor to wait on in poll(), or -1.
    virtual int fd() const { return -1; }
};

// The keyboard flag byte's Scroll Lock bit (0x10): 0 clears, 1 sets, 2 toggles.
void setScrollLockLed(uint8_t& keyboardFlags, uint8_t mode);

// PC speaker: a tone, silence and a delay in milliseconds.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(uint16_t hz) = 0;
    virtual void silence() = 0;
    virtual void delay(uint16_t ms) = 0;
};

// A tone of hz for ms milliseconds, then silence.
void beep(Speaker& speaker, uint16_t hz, uint16_t ms);

// A moment as the program records it: the local date and time it shows, and
// the Unix time in microseconds a capture file keeps.
struct Moment {
    LocalTime local;
    int64_t unixMicros = 0;
};

// The Unix time of a local date and time (the system's time zone), and the
// other way round.
int64_t unixMicrosOfLocal(const LocalTime& local);
Moment momentOfUnixMicros(int64_t unixMicros);

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
    // Monotonic milliseconds, for pacing and back-off.
    virtual int64_t monotonicMs() const = 0;
    // Now as a moment (the time a frame arrived is taken with it).
    virtual Moment moment() const {
        const LocalTime local = now();
        return Moment{local, unixMicrosOfLocal(local)};
    }
};

// Waiting without losing received bytes: while the program pauses or beeps,
// whoever owns the link keeps reading it into a bounded buffer. wait()
// returns early when a key is waiting or a stop was requested.
class Background {
public:
    virtual ~Background() = default;
    virtual void wait(int ms) = 0;
};
