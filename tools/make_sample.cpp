// make_sample: writes a raw KISS byte stream that looks like a busy 2 m
// packet channel, for `make run`, the end-to-end tests and measurements.
//
//   make_sample OUT.kiss                 the bundled sample (a few hundred frames)
//   make_sample --frames N OUT.kiss      at least N frames, the same mix repeated
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_channel.h"

int main(int argc, char** argv) {
    long wanted = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            wanted = std::strtol(argv[++i], nullptr, 10);
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: make_sample [--frames N] OUT.kiss\n");
        return 64;
    }
    ax25::Bytes bytes;
    long frames =
        sampleChannel(wanted, [&](const ax25::Bytes& p) { ax25::append(bytes, ax25::kissFrame(p)); });
    std::FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path);
        return 73;
    }
    std::fprintf(stderr, "%s: %ld frames, %zu bytes\n", path, frames, bytes.size());
    return 0;
}
