// kiss_floor: the floor under the whole-program benchmark. It does what any
// monitor of a KISS stream must do and nothing more: reads the stream in
// blocks, unescapes the frames (with the program's KISS decoder) and writes
// one line of a given size per frame, decoding nothing.
//
//   kiss_floor --line-bytes N FILE > /dev/null
//
// N is the program's own output per frame (its output bytes over its
// frames), so that both write the same amount.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/kiss.h"
#include "platform/files.h"

namespace {

constexpr std::size_t BlockSize = 65536;
uint8_t in[BlockSize];
char out[BlockSize];

}  // namespace

int main(int argc, char** argv) {
    long lineBytes = 80;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--line-bytes") == 0 && i + 1 < argc)
            lineBytes = std::strtol(argv[++i], nullptr, 10);
        else
            path = argv[i];
    }
    if (!path || lineBytes < 1 || lineBytes > static_cast<long>(BlockSize)) {
        std::fprintf(stderr, "usage: kiss_floor [--line-bytes 1..65536] FILE\n");
        return 64;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        return 66;
    }
    KissDecoder kiss;
    std::size_t used = 0;
    long frames = 0;
    const std::size_t line = static_cast<std::size_t>(lineBytes);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, in, sizeof in);
        if (n <= 0) break;
        kiss.feedAll(in, static_cast<std::size_t>(n), [&](const uint8_t* frame, int32_t length) {
            ++frames;
            if (used + line > sizeof out) {
                ok = ok && writeAll(1, out, used);
                used = 0;
            }
            // The line holds the frame's bytes, folded into printable ones.
            for (std::size_t i = 0; i + 1 < line; ++i)
                out[used + i] =
                    static_cast<char>(0x20 + (frame[i % static_cast<std::size_t>(length)] & 0x3F));
            out[used + line - 1] = '\n';
            used += line;
        });
    }
    ok = ok && writeAll(1, out, used);
    ::close(fd);
    std::fprintf(stderr, "kiss_floor: %ld frames\n", frames);
    return ok ? 0 : 74;
}
