// The bundled sample capture holds what it is meant to show: every kind of
// frame the display knows, played here through the frame display, split
// into frames by the test builders' own KISS reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "decoders/header_line.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

namespace {

const std::string SamplePath = std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss";

TEST(Sample, HoldsEveryKindOfFrame) {
    const auto frames = ax25::kissPayloadsOfFile(SamplePath);
    ASSERT_GE(frames.size(), 200u);
    ASSERT_LE(frames.size(), 500u);

    TestProgram tp;
    LineCollector lines;
    tp.screen.setSink(&lines);
    tp.st.settings.OnlyDataFrames = false;
    std::map<std::string, int> controls;
    int smack = 0, smackBad = 0, failed = 0, bareIp = 0, flexnetPlaceholder = 0, dama = 0;
    std::map<std::string, int> stations;
    for (const auto& f : frames) {
        DecodedHeader decoded;
        const bool ok = decodeHeader(viewOf(f), tp.clock.now(), decoded);
        const Str255& header = decoded.line;
        if (f[0] == 0x80) (ok ? smack : smackBad)++;
        if (!ok && f[0] == 0x45) ++bareIp;
        if (!ok && f[0] != 0x45) ++failed;
        FrameInfo info;
        if (ok && parseHeaderLine(header, info)) {
            std::string c = info.control.str();
            controls[c.substr(0, c.find_first_of("0123456789+-v^ "))]++;
            stations[info.source.str()]++;
            if (info.dama) ++dama;
            if (info.pid == 4318) ++flexnetPlaceholder;
        }
        processFrame(tp.st, f.data(), static_cast<int32_t>(f.size()));
    }
    if (std::getenv("VESK_SHOW_SAMPLE"))
        for (const auto& l : lines.lines) std::cout << l << "\n";

    for (const char* c : {"I", "RR", "RNR", "REJ", "SABM", "UA", "DISC", "DM", "UI", "FRMR"})
        EXPECT_GT(controls[c], 0) << c;
    EXPECT_GE(stations.size(), 8u);
    for (int pid : {0xF0, 0xCC, 0xCD, 0xCF, 0x08, 0xBB, 0xBD, 0xCE})
        EXPECT_GT(tp.st.display.ProtocolCounters[static_cast<std::size_t>(pid)], 0) << pid;
    EXPECT_GT(smack, 0);
    EXPECT_GT(smackBad, 0);
    EXPECT_GT(failed, smackBad);  // also a KISS command frame and a cut-off frame
    EXPECT_GT(bareIp, 0);
    EXPECT_GT(flexnetPlaceholder, 0);
    EXPECT_GT(dama, 0);
}

// Every prefix of every sample frame, each in a buffer of exactly its size
// (so that the sanitizer build catches any read past the end): a frame cut
// inside its header never decodes, one cut after it decodes with the rest as
// body, and the whole display path runs on each.
TEST(Sample, EveryPrefixOfEveryFrame) {
    const auto frames = ax25::kissPayloadsOfFile(SamplePath);
    TestProgram tp;
    tp.st.settings.OnlyDataFrames = false;
    tp.st.settings.Binaer = true;
    tp.st.settings.COMP = true;
    int checked = 0;
    for (const auto& f : frames) {
        if (f[0] != 0x00) continue;  // SMACK, KISS commands and bare IP
        DecodedHeader whole;
        if (!decodeHeader(viewOf(f), tp.clock.now(), whole)) continue;
        if (whole.line.view().substr(0, 9) == "fm flxcom") continue;
        const std::size_t headerEnd = f.size() - whole.body.size();
        for (std::size_t n = 1; n <= f.size(); ++n) {
            std::vector<uint8_t> cut(f.begin(), f.begin() + static_cast<long>(n));
            DecodedHeader decoded;
            const bool ok = decodeHeader(viewOf(cut), tp.clock.now(), decoded);
            ASSERT_EQ(ok, n >= headerEnd) << n << " of " << f.size();
            if (ok) {
                ASSERT_EQ(decoded.body.size(), n - headerEnd);
            }
            processFrame(tp.st, cut.data(), static_cast<int32_t>(n));
            ++checked;
        }
    }
    EXPECT_GT(checked, 5000);
}

}  // namespace
