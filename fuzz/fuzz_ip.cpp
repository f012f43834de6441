// Fuzz target: one IP datagram as it would arrive in a frame (decodeIp and
// the ICMP, TCP, UDP, DNS and RSPF displays below it), decoded with the
// TCP/IP header line on and off.
#include "decoders/ip.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size, [](ProgramState& st, Console& con, const uint8_t* bytes, int32_t count) {
        for (bool header : {true, false}) {
            st.settings.ShowTCPIPHeader = header;
            con.clearWindow();
            decodeIp(st, con, bytes, count);
            con.endLine();
        }
    });
}
