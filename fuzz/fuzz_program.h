// What every fuzz target shares: one program state on the fake platform of
// the tests (fixed clock, scripted keyboard, recording speaker, 25-row screen,
// a temporary data directory removed at the end), made once per process, and
// the run of one decoder entry point on one input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/program_state.h"
#include "platform/text_screen.h"
#include "support/fake_platform.h"

// Frames are far shorter than this; the decoders' counts are 16-bit.
inline constexpr std::size_t FuzzInputMax = 0xFFFF;

inline TestProgram& fuzzProgram() {
    static TestProgram program;
    return program;
}

// Puts the state back to where a fresh program starts for what one input
// can reach, so that an input found crashing crashes again on its own: the
// settings, the counters, the SMACK mark, the screen and the recorded tones
// (which would otherwise grow without end).
inline void resetFuzzProgram(TestProgram& p) {
    p.st.settings = Settings{};
    p.st.display.ProtocolCounters.fill(0);
    p.st.display.SmackMark.clear();
    p.speaker.events.clear();
    p.screen.clearWindow();
    p.screen.setAttribute(0x07);
}

// Runs decode(st, console, bytes, count) on the input with the settings as a
// fresh program has them and ends the line it leaves open.
template <class Decode>
int fuzzDecoder(const uint8_t* data, std::size_t size, Decode&& decode) {
    if (size > FuzzInputMax) return 0;
    TestProgram& p = fuzzProgram();
    resetFuzzProgram(p);
    decode(p.st, p.screen, data, static_cast<int32_t>(size));
    p.screen.endLine();
    return 0;
}
