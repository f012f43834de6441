#include "bench_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "display/replay.h"
#include "link/kiss.h"

namespace bench {

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/veskterm-bench-XXXXXX";
    const char* p = ::mkdtemp(pattern);
    if (!p) throw std::runtime_error("mkdtemp failed");
    path_ = p;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

BenchProgram::BenchProgram(Output output)
    : keyboard(makeNoKeyboard()),
      speaker(makeSilentSpeaker()),
      st(Platform{screen, *keyboard, *speaker, clock, dir, nullptr}) {
    if (!dir.openPath(scratch.path())) throw std::runtime_error("cannot open the data directory");
    if (output != Output::ScreenOnly) {
        nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd < 0) throw std::runtime_error("cannot open /dev/null");
        renderer =
            makePlainRenderer(screen, PlainOptions{nullFd, false, output == Output::PlainColourDevNull});
    }
}

BenchProgram::~BenchProgram() {
    renderer.reset();
    closeReplayFile(st.replay, screen);
    if (nullFd >= 0) ::close(nullFd);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string samplePath() { return std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss"; }

std::vector<std::vector<uint8_t>> splitKiss(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    KissDecoder kiss;
    kiss.feedAll(bytes.data(), bytes.size(),
                 [&](const uint8_t* f, int32_t n) { frames.emplace_back(f, f + n); });
    return frames;
}

std::vector<std::string>& registrationOrder() {
    static std::vector<std::string> names;
    return names;
}

const char* ordered(const char* name) {
    registrationOrder().emplace_back(name);
    return name;
}

}  // namespace bench
