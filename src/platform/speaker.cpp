// The PC speaker on a terminal: a tone is the terminal bell, delays are
// real (through the link's Background so received bytes keep being read).
// In --plain runs the speaker is silent and does not wait.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/renderer.h"
#include "platform/signals.h"

namespace {

class TerminalSpeaker final : public Speaker {
public:
    TerminalSpeaker(int fd, Background* background) : fd_(fd), background_(background) {}
    void tone(uint16_t) override {
        if (fd_ < 0) return;
        ssize_t w;
        do {
            w = ::write(fd_, "\a", 1);
        } while (w < 0 && errno == EINTR);
    }
    void silence() override {}
    void delay(uint16_t ms) override {
        if (background_) {
            background_->wait(ms);
            return;
        }
        timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
        while (::nanosleep(&left, &left) < 0 && errno == EINTR && !stopSignalled()) {
        }
    }

private:
    int fd_;
    Background* background_;
};

class SilentSpeaker final : public Speaker {
public:
    void tone(uint16_t) override {}
    void silence() override {}
    void delay(uint16_t) override {}
};

class NoKeyboard final : public Keyboard {
public:
    bool present() const override { return false; }
    bool keyPressed() override { return false; }
    uint8_t readKey() override { return 0; }
};

}  // namespace

std::unique_ptr<Speaker> makeTerminalSpeaker(int ttyFd, Background* background) {
    return std::make_unique<TerminalSpeaker>(ttyFd, background);
}
std::unique_ptr<Speaker> makeSilentSpeaker() { return std::make_unique<SilentSpeaker>(); }
std::unique_ptr<Keyboard> makeNoKeyboard() { return std::make_unique<NoKeyboard>(); }

void beep(Speaker& speaker, uint16_t hz, uint16_t ms) {
    speaker.tone(hz);
    speaker.delay(ms);
    speaker.silence();
}
