// The lines for other programs (--format json, --format tnc2) are written
// into the output block with no heap allocation per frame: a monitor that
// logs a channel as JSON for weeks must not fragment its heap, and a replay
// of a large capture must not pay for an allocation per line.
//
// This file is the one of the app tests that counts allocations
// (support/allocation_counter.h replaces the program's allocation
// functions and counts only while asked to).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/frame_lines.h"
#include "app/run_options.h"
#include "decoders/ax25_raw.h"
#include "support/allocation_counter.h"
#include "support/ax25_builder.h"

namespace {

using ax25::Bytes;

// Every frame of the bundled sample and of the captures in tests/data, and
// APRS packets of every kind the decoder knows, through the line writer
// into /dev/null: a warm-up round, then a counted one.
TEST(FrameLinesAllocation, NoAllocationPerFrameForJsonAndTnc2Lines) {
    const std::string src = VESK_SOURCE_DIR;
    std::vector<Bytes> frames;
    for (const std::string& file :
         {src + "/examples/sample-channel.kiss", src + "/tests/data/tarpn_live.kiss"})
        for (const Bytes& f : ax25::kissPayloadsOfFile(file)) frames.push_back(f);
    for (const char* packet : {
             "@092345z4903.50N/07201.75W_090/010g015t068r001p002P003h50b10132L123s001#1234",
             "`(_fn\"Oj/]\"4-}=",
             ";LEADER   *092345z4903.50N/07201.75W>088/036PHG5132/A=001234",
             ":DL1ABC-7 :Hello there{123}AB",
             "T#005,199,000,255,073,123,01101001",
             "}DB0XYZ>APRS,TCPIP,DL1ABC*:!4903.50N/07201.75W-\xE4 text",
             "=/5L!!<*e7>7P[DFS2360",
         })
        frames.push_back(ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC-7", "S32U6T", 0xF0, packet))));
    ASSERT_GT(frames.size(), 300u);
    std::vector<Ax25Frame> read(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        readAx25Frame(ByteReader(frames[k].data(), frames[k].size()), read[k]);

    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    const Moment arrival = momentOfUnixMicros(851'159'107'000'000);
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Tnc2}) {
        RunOptions run;
        run.format = format;
        run.aprs = true;
        run.timestamps = format == OutputFormat::Tnc2;
        FrameLines lines(devNull, run, false);
        for (const Ax25Frame& f : read) lines.frame(f, arrival);
        AllocationCounter::start();
        for (int round = 0; round < 3; ++round)
            for (const Ax25Frame& f : read) {
                lines.frame(f, arrival);
                lines.frameDone();
            }
        lines.flush();
        const long allocations = AllocationCounter::stop();
        EXPECT_TRUE(lines.ok());
        EXPECT_EQ(allocations, 0) << (format == OutputFormat::Json ? "json" : "tnc2") << ": " << allocations
                                  << " allocations for " << 3 * read.size() << " lines";
        if (allocations != 0) AllocationCounter::printTraces();
    }
    ::close(devNull);
}

}  // namespace
