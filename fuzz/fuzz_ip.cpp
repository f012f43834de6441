// Fuzz target: one IP datagram as it would arrive in a frame (decodeIp and
// the ICMP, TCP, UDP, DNS and RSPF displays below it), decoded with the
// TCP/IP header line on and off.
#include "decoders/ip.h"
#include "fuzz_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return fuzzDecoder(data, size, [](const DecoderContext& dc, ByteReader datagram, Settings& settings) {
        for (bool header : {true, false}) {
            settings.ShowTCPIPHeader = header;
            dc.con.clearWindow();
            decodeIp(dc, datagram);
            dc.con.endLine();
        }
    });
}
