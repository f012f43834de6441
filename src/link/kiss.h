// KISS framing: turns the byte stream from the TNC back into frames.
//
// FEND (0xC0) delimits frames, FESC (0xDB) starts an escape: FESC TFEND
// (0xDC) stands for a 0xC0 and FESC TFESC (0xDD) for a 0xDB inside a frame;
// FESC followed by anything else adds nothing. The escape flag survives a
// FEND, so after FESC FEND the first byte of the next frame is read as the
// byte after FESC. A frame is the bytes between two FENDs, command byte first;
// one of fewer than 2 bytes is dropped.
//
// Frames longer than MaxFrame (500) bytes are dropped whole: nothing beyond
// the 500th byte is stored, and the frame is not delivered at its closing
// FEND. A cut frame would fail the header decoder or the SMACK check anyway,
// or, worse, be shown as if it were complete.
//
// The decoder does no I/O: the receive loop, the fuzz targets and the
// benchmarks feed it bytes in blocks of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class KissDecoder {
public:
    static constexpr int MaxFrame = 500;
    static constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;

    // One byte. True when it closed a frame, which is then readable through
    // frame() and frameLength() until the next byte is pushed.
    bool push(uint8_t b) {
        if (b == FEND) {
            bool complete = count_ > 1 && !tooLong_;
            if (tooLong_) ++droppedTooLong_;
            frameLength_ = complete ? count_ : 0;
            count_ = 0;
            tooLong_ = false;
            return complete;
        }
        if (escape_) {
            escape_ = false;
            if (b == TFEND)
                store(FEND);
            else if (b == TFESC)
                store(FESC);
            return false;
        }
        if (b == FESC) {
            escape_ = true;
            return false;
        }
        store(b);
        return false;
    }

    // Pushes bytes until one closes a frame. Returns how many were taken
    // (all of them when no frame was closed); frameReady() tells which.
    std::size_t feed(const uint8_t* bytes, std::size_t n);
    bool frameReady() const { return ready_; }

    // Pushes a whole block and calls onFrame(frame, length) for every frame.
    template <class OnFrame>
    void feedAll(const uint8_t* bytes, std::size_t n, OnFrame&& onFrame) {
        for (std::size_t i = 0; i < n; ++i)
            if (push(bytes[i])) onFrame(frame(), frameLength());
    }

    const uint8_t* frame() const { return buf_; }
    int32_t frameLength() const { return frameLength_; }

    // Forgets a partly collected frame and the escape flag (a link that
    // went away and came back starts afresh).
    void reset();

    // Bytes collected for the frame in progress.
    int32_t collected() const { return count_; }
    bool escapePending() const { return escape_; }
    // Frames dropped for being longer than MaxFrame.
    uint32_t droppedTooLong() const { return droppedTooLong_; }

private:
    // store() for each of n bytes.
    void storeRun(const uint8_t* bytes, std::size_t n) {
        const std::size_t room = count_ < MaxFrame ? static_cast<std::size_t>(MaxFrame - count_) : 0;
        const std::size_t k = n < room ? n : room;
        if (k > 0) std::memcpy(buf_ + count_, bytes, k);
        count_ += static_cast<int32_t>(k);
        if (k < n) tooLong_ = true;
    }
    void store(uint8_t b) {
        if (count_ < MaxFrame) {
            buf_[count_++] = b;
        } else {
            tooLong_ = true;
        }
    }

    uint8_t buf_[MaxFrame] = {};
    int32_t count_ = 0;
    int32_t frameLength_ = 0;
    bool escape_ = false;
    bool tooLong_ = false;
    bool ready_ = false;
    uint32_t droppedTooLong_ = 0;
};
