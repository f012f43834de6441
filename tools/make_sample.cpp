// make_sample: writes a raw KISS byte stream that looks like a busy 2 m
// packet channel, for `make run`, the end-to-end tests and measurements.
// Every round of the channel brings new bulletins and a new broadcast file.
//
//   make_sample OUT.kiss                  the bundled sample (three rounds)
//   make_sample --frames N OUT.kiss       at least N frames, rounds after rounds
//   make_sample --seconds S [--baud B] OUT.kiss
//                                         rounds until the stream plays for at
//                                         least S seconds at B baud (B / 10
//                                         bytes a second, default 9600)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_channel.h"

int main(int argc, char** argv) {
    long wantedFrames = 0, seconds = 0, baud = 9600;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            wantedFrames = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc)
            baud = std::strtol(argv[++i], nullptr, 10);
        else
            path = argv[i];
    }
    if (!path || baud < 10) {
        std::fprintf(stderr, "usage: make_sample [--frames N | --seconds S [--baud B]] OUT.kiss\n");
        return 64;
    }
    const std::size_t wantedBytes = static_cast<std::size_t>(seconds) * static_cast<std::size_t>(baud / 10);
    ax25::Bytes bytes;
    long frames = 0;
    int round = 0;
    for (; round < 3 || frames < wantedFrames || bytes.size() < wantedBytes; ++round)
        frames += sampleRound(round, [&](const ax25::Bytes& p) { ax25::append(bytes, ax25::kissFrame(p)); });
    std::FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path);
        return 73;
    }
    std::fprintf(stderr, "%s: %d rounds, %ld frames, %zu bytes\n", path, round, frames, bytes.size());
    return 0;
}
