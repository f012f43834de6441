// libFuzzer entry point for the IP decoder and the ICMP, TCP, UDP, DNS and
// RSPF displays below it. Each input is one datagram as it would arrive in a
// frame; it is decoded with the TCP/IP header line on and off.
#include <cstddef>
#include <cstdint>

#include "decoders/ip.h"
#include "support/fake_platform.h"
// The fake platform is linked into the test programs only; the fuzz target
// takes its one source file directly.
#include "support/fake_platform.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static TestProgram program;
    if (size > 0xFFFF) return 0;  // frames are far shorter; counts are 16-bit
    for (bool header : {true, false}) {
        program.st.settings.ShowTCPIPHeader = header;
        program.screen.clearWindow();
        decodeIp(program.st, program.screen, data, static_cast<int32_t>(size));
        program.screen.endLine();
    }
    return 0;
}
