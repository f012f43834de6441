// The screen without its grid (as --plain runs it) gives the same lines as
// the screen with it, byte for byte, colours included: over the bundled
// sample, the real captures and the frame-path fuzz corpus, with the default
// settings and with every display switch on and the spy too (which redraws
// the status window whenever it opens or closes a pair: without the grid
// nothing is drawn there, and the traffic window's colours must not tell).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "link/kiss.h"
#include "platform/line_output.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

namespace {

namespace fs = std::filesystem;

struct Collected {
    std::string bytes;
    static void drain(void* owner, LineOutput& out) {
        static_cast<Collected*>(owner)->bytes.append(out.pending());
        out.consumed(out.pending().size());
    }
};

std::string linesOf(const std::vector<uint8_t>& stream, bool gridless, bool allOn) {
    TestProgram p;
    Settings& s = p.st.settings;
    if (allOn) {
        s.Binaer = true;
        s.COMP = true;
        s.OnlyDataFrames = false;
        s.Spy = true;
        s.MailSpy = true;
    }
    Collected collected;
    LineOutput out(true, Collected::drain, &collected);
    p.screen.setLineOutput(&out);
    p.screen.setGridless(gridless);
    KissDecoder kiss;
    kiss.feedAll(stream.data(), stream.size(),
                 [&](const uint8_t* frame, int32_t n) { processFrame(p.st, frame, n); });
    out.flush();
    p.screen.setLineOutput(nullptr);
    return collected.bytes;
}

std::vector<std::string> inputs() {
    const std::string source = VESK_SOURCE_DIR;
    std::vector<std::string> paths = {source + "/examples/sample-channel.kiss",
                                      source + "/tests/data/tarpn_live.kiss",
                                      source + "/tests/data/direwolf16_kisstcp_2frames.kiss"};
    for (const auto& entry : fs::directory_iterator(source + "/fuzz/corpus/frame_path"))
        paths.push_back(entry.path().string());
    return paths;
}

// Text frames whose line ends fall on every column, wraps included: where the
// cursor stands decides the text dump's line breaks.
std::vector<uint8_t> lineEndsOnEveryColumn() {
    std::vector<uint8_t> stream;
    for (std::size_t k = 0; k <= 170; ++k) {
        for (const char* end : {"\r", "\r\n", "\n", "\r\r"}) {
            const std::string text = std::string(k, 'x') + end + "y z";
            const ax25::Bytes frame =
                ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1AA", "QST", 0xF0, text))));
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
    }
    return stream;
}

TEST(LineConsole, GivesTheLinesOfTheGridByteForByte) {
    for (bool allOn : {false, true}) {
        const std::vector<uint8_t> bytes = lineEndsOnEveryColumn();
        ASSERT_EQ(linesOf(bytes, true, allOn), linesOf(bytes, false, allOn)) << "line ends on every column";
    }
    std::size_t compared = 0;
    for (const std::string& path : inputs()) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        for (bool allOn : {false, true}) {
            const std::string withGrid = linesOf(bytes, false, allOn);
            const std::string without = linesOf(bytes, true, allOn);
            ASSERT_EQ(without, withGrid) << path << (allOn ? " (all on)" : "");
            compared += withGrid.size();
        }
    }
    EXPECT_GT(compared, 100000u);
}

}  // namespace
