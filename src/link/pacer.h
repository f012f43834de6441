// Playing a file input at the line speed: how many bytes the line could have
// carried since the play began, less those already handed out.
//
// Bytes are handed out in steps of about 20 ms of line time, so an idle wait
// is not woken for every single byte. A wait (a pause, a slow terminal) never
// builds up more than half a second of line time: the play goes on at line
// speed afterwards, not in a burst.
#pragma once

#include <cstddef>
#include <cstdint>

class LinePacer {
public:
    static constexpr int64_t StepMs = 20;

    // 0 bytes per second: not paced, every byte is available at once.
    explicit LinePacer(int64_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : 0) {}

    bool paced() const { return bytesPerSecond_ > 0; }
    // The smallest amount worth handing out.
    int64_t step() const {
        int64_t s = bytesPerSecond_ * StepMs / 1000;
        return s < 1 ? 1 : s;
    }
    // Bytes that may be handed out at nowMs (the first call starts the clock).
    int64_t available(int64_t nowMs) const {
        if (startMs_ < 0) startMs_ = nowMs;
        int64_t due = (nowMs - startMs_) * bytesPerSecond_ / 1000 - consumed_;
        int64_t cap = bytesPerSecond_ / 2 > step() ? bytesPerSecond_ / 2 : step();
        if (due > cap) {
            startMs_ = nowMs - (consumed_ + cap) * 1000 / bytesPerSecond_;
            due = cap;
        }
        return due;
    }
    // A step's worth can be handed out now.
    bool ready(int64_t nowMs) const { return !paced() || available(nowMs) >= step(); }
    // Milliseconds until the next step is due; -1 when not paced.
    int wakeAfterMs(int64_t nowMs) const {
        if (!paced()) return -1;
        int64_t missing = step() - available(nowMs);
        if (missing <= 0) return 0;
        return static_cast<int>((missing * 1000 + bytesPerSecond_ - 1) / bytesPerSecond_);
    }
    // How many of n bytes may be handed out now (0 until a step is due).
    std::size_t allow(int64_t nowMs, std::size_t n) const {
        if (!paced()) return n;
        int64_t allowed = available(nowMs);
        if (allowed < step()) return 0;
        return static_cast<int64_t>(n) > allowed ? static_cast<std::size_t>(allowed) : n;
    }
    void consumed(std::size_t n) { consumed_ += static_cast<int64_t>(n); }

private:
    int64_t bytesPerSecond_;
    int64_t consumed_ = 0;
    mutable int64_t startMs_ = -1;
};
