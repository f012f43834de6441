// Keys from the terminal: raw mode (Ctrl+C arrives as key 3), bytes read as
// they are there and decoded into DOS codes by KeyDecoder. Nothing here
// blocks except readKey() without a key waiting and the short wait for the
// rest of an escape sequence.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"

namespace {

int64_t monotonicNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class TerminalKeyboard final : public Keyboard {
public:
    explicit TerminalKeyboard(int fd) : fd_(fd) {
        terminalAcquire(fd_);
        termios t{};
        if (::tcgetattr(fd_, &t) == 0) {
            // Only input and local modes: output stays as it is (curses owns it).
            t.c_iflag &=
                ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~TerminalKeyboard() override { terminalRelease(); }

    bool keyPressed() override {
        pump();
        return decoder_.hasKey();
    }

    uint8_t readKey() override {
        while (!keyPressed()) {
            if (hungUp_ || stopSignalled()) return 0;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, -1);
        }
        return decoder_.popKey();
    }

    int fd() const override { return hungUp_ ? -1 : fd_; }

private:
    // Reads what is there (as much as the key queue has room for); when an
    // escape sequence is left open, waits up to its delay for the rest.
    void pump() {
        while (!hungUp_ && readSome(0)) {
        }
        while (decoder_.waiting() && !decoder_.hasKey() && decoder_.roomForBytes() > 0 && !hungUp_) {
            int64_t now = monotonicNowMs();
            if (now >= decoder_.deadline()) break;
            if (!readSome(static_cast<int>(decoder_.deadline() - now)) && stopSignalled()) break;
        }
        decoder_.settle(monotonicNowMs());
    }

    // True when bytes were read.
    bool readSome(int timeoutMs) {
        std::size_t room = decoder_.roomForBytes();
        if (room == 0) return false;
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0) return false;
        uint8_t buf[128];
        ssize_t n = ::read(fd_, buf, room < sizeof buf ? room : sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (n <= 0) {
            hungUp_ = true;  // the terminal went away
            return false;
        }
        int64_t now = monotonicNowMs();
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], now);
        return true;
    }

    int fd_;
    bool hungUp_ = false;
    KeyDecoder decoder_;
};

}  // namespace

std::unique_ptr<Keyboard> makeTerminalKeyboard(int ttyFd) {
    return std::make_unique<TerminalKeyboard>(ttyFd);
}

void setScrollLockLed(uint8_t& keyboardFlags, uint8_t mode) {
    constexpr uint8_t ScrollLock = 0x10;
    switch (mode) {
        case 0:
            keyboardFlags = static_cast<uint8_t>(keyboardFlags & ~ScrollLock);
            break;
        case 1:
            keyboardFlags = static_cast<uint8_t>(keyboardFlags | ScrollLock);
            break;
        case 2:
            keyboardFlags = static_cast<uint8_t>(keyboardFlags ^ ScrollLock);
            break;
        default:
            break;
    }
}
