// Real captures and the bundled sample played through the program itself
// (`veskterm --plain --file F --dir D` at a fixed time), compared with the
// golden files in tests/data that were checked by hand. These catch what
// frame builders shared by code and tests cannot.
//
// VESK_UPDATE_GOLDEN=1 writes the golden files anew from the program's
// output; check the difference before committing it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace {

struct PlainRun {
    int exitCode = -1;
    std::string out;
};

PlainRun runPlain(const std::string& input, const std::string& dir) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], 1);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        // The input is named relative to the source directory, as the
        // connection line shows it, so that the golden files hold no checkout path.
        if (::chdir(VESK_SOURCE_DIR) != 0) ::_exit(126);
        ::setenv("VESKTERM_FIXED_TIME", "1996-12-21 09:05:07", 1);
        ::unsetenv("NO_COLOR");
        const char* argv[] = {VESK_BINARY, "--plain", "--file", input.c_str(), "--dir", dir.c_str(), nullptr};
        ::execv(VESK_BINARY, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    PlainRun r;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string readFile(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

struct GoldenCase {
    const char* name;
    const char* input;     // below the source directory
    const char* golden;    // below tests/data
    const char* settings;  // Vesk.Ini in the data directory; "" for none
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, PlainOutputMatches) {
    const GoldenCase& c = GetParam();
    const std::string source = VESK_SOURCE_DIR;
    const std::string goldenPath = source + "/tests/data/" + c.golden;
    TempDir dir;
    if (*c.settings) dir.write("Vesk.Ini", c.settings);
    const PlainRun run = runPlain(c.input, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // A program that prints nothing fails here, and is never recorded as golden.
    ASSERT_FALSE(run.out.empty()) << c.input << " gave no output";

    if (std::getenv("VESK_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath, std::ios::binary) << run.out;
        return;
    }
    bool found = false;
    const std::string golden = readFile(goldenPath, found);
    ASSERT_TRUE(found) << goldenPath
                       << " is missing: record it with VESK_UPDATE_GOLDEN=1 and check it by hand";
    const auto want = splitLines(golden);
    const auto got = splitLines(run.out);
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << c.golden << " line " << i + 1;
    EXPECT_EQ(got.size(), want.size()) << c.golden;
    EXPECT_EQ(run.out, golden);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Golden,
    ::testing::Values(GoldenCase{"tarpn", "tests/data/tarpn_live.kiss", "tarpn_live.plain", ""},
                      GoldenCase{"direwolf", "tests/data/direwolf16_kisstcp_2frames.kiss",
                                 "direwolf16_kisstcp_2frames.plain", ""},
                      GoldenCase{"sample", "examples/sample-channel.kiss", "sample-channel.plain", ""},
                      // The spy at work on the sample: the pairs it opens, the
                      // ones it closes to make room, the list at the end.
                      GoldenCase{"sample_spy", "examples/sample-channel.kiss", "sample-channel-spy.plain",
                                 "Spy=true\r\nMailSpy=true\r\n"},
                      // Dire Wolf's sessions of modulo 128 and 8 side by side,
                      // every frame shown, the spy on.
                      GoldenCase{"direwolf_sessions", "tests/data/direwolf16_sessions.kiss",
                                 "direwolf16_sessions.plain", "Spy=true\r\nOnlyDataFrames=false\r\n"}),
    [](const ::testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.name); });

}  // namespace
