// make_bench_frames: the frames of the whole-program benchmark, exactly N of
// one of two mixes, written twice:
//
//   make_bench_frames [--mix sample|wide] N OUT
//                               OUT.kiss  the raw KISS byte stream (--file)
//                               OUT.pcap  the same frames as a capture of link
//                                         type 202 (AX.25 KISS), 50 ms apart
//
// The sample mix (the default) is the sample channel's, round after round:
// text I and UI frames, S and U frames, digipeater paths, NET/ROM and NODES,
// IP with TCP, UDP, ICMP and DNS, ARP, segments, broadcast files in chunks,
// mailbox bulletins read in sessions, SMACK and damaged frames. The wide mix
// draws every frame at random from every kind the monitor decodes, its
// broadcast frames with random file numbers (tools/wide_channel.cpp).
//
// The capture is written with libpcap itself, so that the analyser and the
// program's own reader see the file any capture tool would write.
#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sample_channel.h"
#include "wide_channel.h"

int main(int argc, char** argv) {
    bool wide = false;
    if (argc == 5 && std::strcmp(argv[1], "--mix") == 0) {
        if (std::strcmp(argv[2], "wide") == 0)
            wide = true;
        else if (std::strcmp(argv[2], "sample") != 0)
            argc = 0;
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: make_bench_frames [--mix sample|wide] N OUT   (writes OUT.kiss and OUT.pcap)\n");
        return 64;
    }
    const long wanted = std::strtol(argv[1], nullptr, 10);
    if (wanted <= 0) {
        std::fprintf(stderr, "make_bench_frames: N must be a positive number of frames\n");
        return 64;
    }
    const std::string kissPath = std::string(argv[2]) + ".kiss", pcapPath = std::string(argv[2]) + ".pcap";
    std::FILE* kiss = std::fopen(kissPath.c_str(), "wb");
    if (!kiss) {
        std::perror(kissPath.c_str());
        return 73;
    }
    pcap_t* dead = pcap_open_dead(202, 65535);
    pcap_dumper_t* capture = pcap_dump_open(dead, pcapPath.c_str());
    if (!capture) {
        std::fprintf(stderr, "%s\n", pcap_geterr(dead));
        return 73;
    }
    long written = 0;
    bool ok = true;
    // 2024-01-01 00:00:00 UTC, then a frame every 50 ms.
    const long start = 1704067200;
    const auto onPayload = [&](const ax25::Bytes& payload) {
        if (written == wanted) return;
        const ax25::Bytes framed = ax25::kissFrame(payload);
        ok = ok && std::fwrite(framed.data(), 1, framed.size(), kiss) == framed.size();
        pcap_pkthdr header{};
        header.ts.tv_sec = start + written / 20;
        header.ts.tv_usec = (written % 20) * 50000;
        header.caplen = header.len = static_cast<bpf_u_int32>(payload.size());
        pcap_dump(reinterpret_cast<u_char*>(capture), &header, payload.data());
        ++written;
    };
    if (wide)
        wideChannel(wanted, 0x5EED0F1DE, onPayload);
    else
        sampleChannel(wanted, onPayload);
    ok = ok && pcap_dump_flush(capture) == 0;
    pcap_dump_close(capture);
    pcap_close(dead);
    if (std::fclose(kiss) != 0 || !ok) {
        std::fprintf(stderr, "make_bench_frames: writing %s or %s failed\n", kissPath.c_str(),
                     pcapPath.c_str());
        return 74;
    }
    std::fprintf(stderr, "%s, %s: %ld frames\n", kissPath.c_str(), pcapPath.c_str(), written);
    return 0;
}
