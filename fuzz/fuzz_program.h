// What every fuzz target shares: one program state on the fake platform of
// the tests (fixed clock, scripted keyboard, recording speaker, 25-row screen,
// a temporary data directory removed at the end), made once per process, and
// the run of one decoder entry point on one input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/program_state.h"
#include "decoders/decoder_context.h"
#include "platform/text_screen.h"
#include "support/fake_platform.h"
#include "util/byte_reader.h"

// Frames are far shorter than this; a decoder is given a view of any size.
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
    p.st.display = DisplayState{};
    p.speaker.events.clear();
    p.screen.clearWindow();
    p.screen.setAttribute(0x07);
}

// Runs decode(context, bytes) on the input with the settings as a fresh
// program has them and ends the line it leaves open. The input stands alone
// in its buffer, so a read beyond it is caught.
template <class Decode>
int fuzzDecoder(const uint8_t* data, std::size_t size, Decode&& decode) {
    if (size > FuzzInputMax) return 0;
    static TextScreen screen(25);
    static Settings settings;
    settings = Settings{};
    screen.clearWindow();
    screen.setAttribute(0x07);
    const DecoderContext dc{screen, settings};
    decode(dc, ByteReader(data, size), settings);
    screen.endLine();
    return 0;
}
