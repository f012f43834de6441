// The program as --plain runs it, for the benchmarks: no keyboard, a silent
// speaker, a fixed clock, a temporary data directory and, on request, the
// plain renderer writing to /dev/null. Also the bundled sample capture split
// into its KISS frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace bench {

class FixedClock : public Clock {
public:
    LocalTime now() const override { return LocalTime{1996, 12, 21, 9, 5, 7, 0}; }
    int64_t monotonicMs() const override { return 0; }
};

// A directory under /tmp that is removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

enum class Output { ScreenOnly, PlainDevNull, PlainColourDevNull };

struct BenchProgram {
    explicit BenchProgram(Output output);
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    ScratchDir scratch;
    DataDir dir;
    FixedClock clock;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Speaker> speaker;
    TextScreen screen{25};
    ProgramState st;
    int nullFd = -1;
    std::unique_ptr<Renderer> renderer;
};

// The whole file; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);
std::string samplePath();
// KISS frames (unescaped, command byte first) of a byte stream, as the
// program's KISS decoder delivers them.
std::vector<std::vector<uint8_t>> splitKiss(const std::vector<uint8_t>& bytes);

// Registers a benchmark name in order, for the ratio table: the first name
// of each family is the one the others are compared with.
const char* ordered(const char* name);
std::vector<std::string>& registrationOrder();

}  // namespace bench
