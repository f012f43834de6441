// kiss_floor: the floor under the whole-program benchmark. It does what any
// monitor of a KISS stream must do and nothing more: reads the stream in
// 1 MB blocks, unescapes the frames (with the program's KISS decoder) and
// appends one line per frame to a 2 MB output block, written when full. A
// line is a fixed text of the program's size, copied, then the frame's
// bytes, copied, and an end of line: the floor writes at least as much as
// the program it stands beside and touches every byte of every frame,
// decoding nothing.
//
//   kiss_floor --line-bytes N FILE > /dev/null
//
// N is the program's own output per frame (its output bytes over its
// frames): the size of a `--plain` run's lines, or of `--format tnc2`'s.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/kiss.h"
#include "platform/files.h"

namespace {

constexpr std::size_t ReadBlock = 1 << 20;
constexpr std::size_t OutputBlock = 2 << 20;
constexpr long MaxLine = 65536;
constexpr std::size_t MaxFrame = KissDecoder::MaxFrame;
uint8_t in[ReadBlock];
char out[OutputBlock];
char text[MaxLine];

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
    if (!path || lineBytes < 1 || lineBytes > MaxLine) {
        std::fprintf(stderr, "usage: kiss_floor [--line-bytes 1..65536] FILE\n");
        return 64;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        return 66;
    }
    // The fixed text a line is filled up with: printable, as a line is.
    for (long i = 0; i < MaxLine; ++i) text[i] = static_cast<char>(0x20 + i % 0x5F);
    const std::size_t line = static_cast<std::size_t>(lineBytes);
    KissDecoder kiss;
    std::size_t used = 0;
    long frames = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, in, sizeof in);
        if (n <= 0) break;
        const uint8_t* at = in;
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            const std::size_t taken = kiss.feed(at, left);
            at += taken;
            left -= taken;
            if (!kiss.frameReady()) break;
            ++frames;
            if (used + line + MaxFrame > sizeof out) {
                ok = ok && writeAll(1, out, used);
                used = 0;
            }
            const std::size_t length = static_cast<std::size_t>(kiss.frameLength());
            std::memcpy(out + used, text, line - 1);
            std::memcpy(out + used + line - 1, kiss.frame(), length);
            out[used + line - 1 + length] = '\n';
            used += line + length;
        }
    }
    ok = ok && writeAll(1, out, used);
    ::close(fd);
    std::fprintf(stderr, "kiss_floor: %ld frames\n", frames);
    return ok ? 0 : 74;
}
