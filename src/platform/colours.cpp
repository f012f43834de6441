#include "platform/colours.h"

std::size_t ansiAttributeSequence(uint8_t attr, char* out) {
    std::size_t n = 0;
    auto put = [&](char c) { out[n++] = c; };
    put('\x1b');
    put('[');
    put('0');
    put(';');
    uint8_t fg = pcForeground(attr);
    put(fg & 8 ? '9' : '3');
    put(static_cast<char>('0' + PcToAnsi[fg & 7]));
    put(';');
    put('4');
    put(static_cast<char>('0' + terminalBackground(attr)));
    if (pcBlink(attr)) {
        put(';');
        put('5');
    }
    put('m');
    return n;
}
