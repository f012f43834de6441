// Terminal input bytes to DOS key codes. Pure: fed bytes with the time they
// arrived, it yields codes; no terminal needed.
//
// An Esc starts a sequence. Bytes that follow within EscDelayMs of the
// previous one belong to it, so an arrow key that arrives in pieces never
// counts as Esc; an Esc with nothing after it within the delay is the Esc
// key. Esc followed at once by any other key is Alt+key and is ignored.
// Arrows, Home, End and F1-F5 come out as 0 and then their scan code;
// Backspace (0x08 and 0x7F) is 8, Enter (CR or LF) is 13, other control keys
// keep their codes (Ctrl+C 3, Ctrl+D 4, Tab 9); UTF-8 becomes code page 437
// (characters without a form there are dropped).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cp437.h"

class KeyDecoder {
public:
    static constexpr int EscDelayMs = 200;
    static constexpr std::size_t Capacity = 256;

    void feed(uint8_t byte, int64_t nowMs);
    // Nothing more arrived until nowMs: an Esc sequence whose delay ran out
    // is settled (a lone Esc becomes the key, a partial sequence is dropped).
    void settle(int64_t nowMs);
    // An Esc sequence is waiting for its next byte until deadline().
    bool waiting() const { return state_ != State::Ground; }
    int64_t deadline() const { return lastMs_ + EscDelayMs; }

    bool hasKey() const { return count_ > 0; }
    uint8_t popKey();
    // Room for the keys of this many more input bytes (two codes each).
    std::size_t roomForBytes() const { return (Capacity - count_) / 2; }

private:
    enum class State : uint8_t { Ground, Esc, Csi, CsiLinux, Ss3 };
    void ground(uint8_t byte);
    void finishCsi(uint8_t final);
    void finishSs3(uint8_t final);
    void push(uint8_t code);
    void pushExtended(uint8_t scan);
    void toGround() {
        state_ = State::Ground;
        alt_ = false;
        params_ = 0;
        firstParam_ = -1;
        length_ = 0;
    }

    State state_ = State::Ground;
    bool alt_ = false;      // an Esc came before this key: Alt+key, dropped
    bool utf8Alt_ = false;  // the UTF-8 character being read is an Alt+key
    int firstParam_ = -1;   // first numeric parameter of a CSI sequence
    int params_ = 0;        // parameters seen so far
    int length_ = 0;        // bytes in the sequence, to bound runaway input
    int64_t lastMs_ = 0;
    Utf8ToCp437 utf8_;
    uint8_t queue_[Capacity] = {};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};
