#include "platform/key_decoder.h"

#include "platform/platform.h"

namespace {
constexpr int MaxSequence = 32;
}

uint8_t KeyDecoder::popKey() {
    if (count_ == 0) return 0;
    uint8_t k = queue_[head_];
    head_ = (head_ + 1) % Capacity;
    --count_;
    return k;
}

void KeyDecoder::push(uint8_t code) {
    if (count_ == Capacity) return;
    queue_[(head_ + count_) % Capacity] = code;
    ++count_;
}

void KeyDecoder::pushExtended(uint8_t scan) {
    if (count_ + 2 > Capacity) return;  // never a lone prefix
    push(0);
    push(scan);
}

void KeyDecoder::settle(int64_t nowMs) {
    if (state_ == State::Ground || nowMs < deadline()) return;
    if (state_ == State::Esc && !alt_) push(Key::Esc);
    toGround();  // Alt+Esc, Alt+[ and Alt+O, or a sequence cut short: nothing
}

void KeyDecoder::feed(uint8_t b, int64_t nowMs) {
    if (state_ != State::Ground && nowMs >= deadline()) settle(nowMs);
    lastMs_ = nowMs;
    switch (state_) {
        case State::Ground:
            ground(b);
            return;
        case State::Esc:
            if (b == '[') {
                state_ = State::Csi;
            } else if (b == 'O') {
                state_ = State::Ss3;
            } else if (b == 0x1B) {
                alt_ = true;  // Esc Esc: whatever the second one starts is Alt+key
            } else {
                // Alt+key: the key is dropped, a UTF-8 one with all its bytes.
                toGround();
                if (b >= 0x80) {
                    utf8_.reset();
                    utf8_.feedUnicode(b);
                    utf8Alt_ = utf8_.midCharacter();
                }
            }
            return;
        case State::CsiLinux:
            if (b >= 'A' && b <= 'E' && !alt_) pushExtended(static_cast<uint8_t>(Key::F1 + (b - 'A')));
            toGround();
            return;
        case State::Csi:
        case State::Ss3:
            if (++length_ > MaxSequence || b < 0x20 || b == 0x7F) {
                // Not a sequence after all: drop it and take the byte afresh.
                toGround();
                ground(b);
                return;
            }
            if (state_ == State::Csi && b == '[' && length_ == 1) {
                state_ = State::CsiLinux;
                return;
            }
            if (b >= '0' && b <= '9') {
                if (params_ == 0) {
                    params_ = 1;
                    firstParam_ = 0;
                }
                if (params_ == 1 && firstParam_ < 1000) firstParam_ = firstParam_ * 10 + (b - '0');
                return;
            }
            if (b == ';') {
                if (params_ == 0) firstParam_ = -1;
                params_ = params_ == 0 ? 2 : params_ + 1;
                return;
            }
            if (b < 0x40) return;  // other parameter and intermediate bytes
            if (!alt_) {
                if (state_ == State::Csi)
                    finishCsi(b);
                else
                    finishSs3(b);
            }
            toGround();
            return;
    }
}

void KeyDecoder::ground(uint8_t b) {
    if (utf8_.midCharacter() || b >= 0x80) {
        int32_t c = utf8_.feedUnicode(b);
        if (c < 0) {
            if (!utf8_.midCharacter()) utf8Alt_ = false;  // dropped: a fresh start
            return;
        }
        bool alt = utf8Alt_;
        utf8Alt_ = false;
        if (c < 0x80) {
            // A sequence broke off and this byte is plain ASCII: take it.
            ground(static_cast<uint8_t>(c));
            return;
        }
        int cp = unicodeToCp437(static_cast<char32_t>(c));
        // Glyphs of control codes (a typed ♪ is not Enter) are dropped too.
        if (!alt && cp >= 0x80) push(static_cast<uint8_t>(cp));
        return;
    }
    switch (b) {
        case 0x1B:
            state_ = State::Esc;
            return;
        case 0x00:
            return;  // Ctrl+Space: would read as the prefix of an extended key
        case 0x7F:
        case 0x08:
            push(Key::Backspace);
            return;
        case '\r':
        case '\n':
            push(Key::Enter);
            return;
        default:
            push(b);
    }
}

namespace {

// Final bytes that CSI and SS3 sequences share: arrows, Home, End and F1-F4
// (xterm sends F1-F4 with a modifier as CSI 1;2P and so on).
struct FinalKey {
    uint8_t final;
    uint8_t scan;
};
constexpr FinalKey FinalKeys[] = {
    {'A', Key::Up},  {'B', Key::Down}, {'C', Key::Right}, {'D', Key::Left}, {'H', Key::Home},
    {'F', Key::End}, {'P', Key::F1},   {'Q', Key::F2},    {'R', Key::F3},   {'S', Key::F4},
};

// The scan code of a shared final byte, or 0.
uint8_t finalKeyScan(uint8_t final) {
    for (const FinalKey& k : FinalKeys)
        if (k.final == final) return k.scan;
    return 0;
}

}  // namespace

void KeyDecoder::finishCsi(uint8_t final) {
    if (final != '~') {
        if (uint8_t scan = finalKeyScan(final)) pushExtended(scan);
        return;
    }
    switch (firstParam_) {
        case 1:
        case 7:
            pushExtended(Key::Home);
            return;
        case 4:
        case 8:
            pushExtended(Key::End);
            return;
        case 11:
            pushExtended(Key::F1);
            return;
        case 12:
            pushExtended(Key::F2);
            return;
        case 13:
            pushExtended(Key::F3);
            return;
        case 14:
            pushExtended(Key::F4);
            return;
        case 15:
            pushExtended(Key::F5);
            return;
        default:
            return;  // Insert, Delete, pages, F6 and up: no command
    }
}

void KeyDecoder::finishSs3(uint8_t final) {
    if (final == 'M') {
        push(Key::Enter);  // keypad Enter in application mode
        return;
    }
    if (uint8_t scan = finalKeyScan(final)) pushExtended(scan);
}
