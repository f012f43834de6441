// The run options end to end, through the program: capture files read and
// recorded, the KISS port monitored, the lines for other programs on
// standard output, and APRS decoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ax25_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/program_output.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

using ax25::Bytes;

const std::string Source = VESK_SOURCE_DIR;
const std::string FixedTime = "VESKTERM_FIXED_TIME=1996-12-21 09:05:07";

// The lines after the report lines and before the closing lines (an empty
// line, the title block): what the frames showed.
std::vector<std::string> frameLines(const std::string& out) {
    const std::vector<std::string> lines = linesOf(out);
    std::vector<std::string> shown;
    bool inFrames = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!inFrames) {
            inFrames = lines[i].rfind(" SIO-Typ", 0) == 0;
            continue;
        }
        if (lines[i].empty() && i + 1 < lines.size() && lines[i + 1].rfind("Vesk/Dos/KISS", 0) == 0) break;
        shown.push_back(lines[i]);
    }
    return shown;
}

Child::Options env(std::vector<std::string> vars) {
    Child::Options o;
    o.env = std::move(vars);
    return o;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Capture, AFrameReadFromACaptureCarriesItsRecordedTime) {
    TempDir dir;
    Child c({"--pcap", Source + "/tests/data/tarpn_live_kiss.pcap", "--plain", "--dir", dir.path()},
            env({"TZ=UTC"}));
    ASSERT_EQ(c.wait(), 0) << c.err;
    // The records are stamped 1600000000 + n seconds: 13.09.2020 12:26:40 on;
    // the first AX.25 frame is record 10.
    EXPECT_NE(c.out.find("\xE2\x96\x91\xE2\x96\x91"
                         "AX25\xE2\x96\x91"
                         "K4DBZ-1\xC2\xBB"
                         "NODES UIv NetROM  13.09.2020 12:26.50 Len:7"),
              std::string::npos)
        << c.out;
    // The same frames as the KISS stream they were made from, times apart.
    TempDir other;
    Child k({"--file", Source + "/tests/data/tarpn_live.kiss", "--plain", "--dir", other.path()},
            env({"TZ=UTC", FixedTime}));
    ASSERT_EQ(k.wait(), 0);
    EXPECT_EQ(frameLines(c.out).size(), frameLines(k.out).size());
    EXPECT_EQ(c.out.find("21.12.1996"), std::string::npos);
}

TEST(Capture, ARecordingReadsBackAsTheSameLines) {
    TempDir dir;
    const std::string recording = dir.file("channel.pcap");
    Child live({"--file", Source + "/examples/sample-channel.kiss", "--write-pcap", recording, "--plain",
                "--dir", dir.path()},
               env({"TZ=UTC", FixedTime}));
    ASSERT_EQ(live.wait(), 0) << live.err;
    const std::size_t frames = ax25::kissPayloadsOfFile(Source + "/examples/sample-channel.kiss").size();
    EXPECT_EQ(recordsIn(recording), frames);

    TempDir again;
    Child back({"--pcap", recording, "--plain", "--dir", again.path()}, env({"TZ=UTC"}));
    ASSERT_EQ(back.wait(), 0) << back.err;
    EXPECT_EQ(frameLines(back.out), frameLines(live.out));

    REQUIRE_OR_SKIP(haveTool("tshark"), "tshark is not installed");
    const ShellResult count = shell("tshark -r " + recording + " 2>/dev/null | wc -l");
    ASSERT_EQ(count.status, 0);
    EXPECT_EQ(std::stoul(count.output), frames);
}

TEST(Capture, ARecordingIsAppendedToAndNeverWrittenOverSomethingElse) {
    TempDir dir;
    const std::string input = Source + "/tests/data/tarpn_live.kiss";
    const std::string recording = dir.file("rec.pcap");
    for (int run = 1; run <= 2; ++run) {
        Child c({"--file", input, "--write-pcap", recording, "--plain", "--dir", dir.path()});
        ASSERT_EQ(c.wait(), 0) << c.err;
        EXPECT_EQ(recordsIn(recording), run * ax25::kissPayloadsOfFile(input).size());
    }
    // Any other file, and the input itself, are refused before anything is written.
    dir.write("notes.txt", "my notes\n");
    for (const std::string& target : {dir.file("notes.txt"), input}) {
        const std::string before = fileBytes(target);
        Child c({"--file", input, "--write-pcap", target, "--plain", "--dir", dir.path()});
        EXPECT_EQ(c.wait(), 64) << target;
        EXPECT_NE(c.err.find(target), std::string::npos) << c.err;
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(fileBytes(target), before);
    }
}

TEST(Capture, DamageAfterSomeFramesShowsThemAndEndsNormally) {
    TempDir dir;
    const std::string whole = fileBytes(Source + "/tests/data/tarpn_live_kiss.pcap");
    dir.write("cut.pcap", whole.substr(0, whole.size() - 7));
    Child c({"--pcap", dir.file("cut.pcap"), "--plain", "--dir", dir.path()});
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
    EXPECT_NE(c.err.find("cut.pcap"), std::string::npos) << c.err;
    EXPECT_GT(frameLines(c.out).size(), 50u);
    EXPECT_TRUE(dir.exists("Vesk.Ini"));
}

Bytes textFrame(const std::string& text, uint8_t port) {
    return ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC", "CQ", 0xF0, text)), false,
                                             static_cast<uint8_t>(port << 4)));
}

// Without --kiss-port, port 0 is monitored and a frame of another port is
// a damaged one.
TEST(KissPort, WithoutTheOptionPortZerosFramesGoThroughThePathOthersAreDamaged) {
    TempDir dir;
    Bytes stream = textFrame("on port one", 1);
    ax25::append(stream, textFrame("on port zero", 0));
    dir.write("two.kiss", std::string(stream.begin(), stream.end()));
    Child c({"--file", dir.file("two.kiss"), "--plain", "--dir", dir.path()}, env({FixedTime}));
    ASSERT_EQ(c.wait(), 0);
    const std::vector<std::string> lines = frameLines(c.out);
    ASSERT_EQ(lines.size(), 3u) << c.out;
    EXPECT_EQ(lines[0], "[fehlerhaft] fm ");
    EXPECT_EQ(lines[1], "░░AX25░DL1ABC»CQ UIv Text  21.12.1996  9:05.07 Len:12");
    EXPECT_EQ(lines[2], "on port zero");
}

// A TNC's second radio with SMACK sends command byte 0x90: watching every
// port, the screen, the TNC2 and the JSON lines all read it as port 1's
// frame whose check bytes are tested and are no part of the information
// field. A 0x90 frame whose check bytes do not match is one of port 9 until
// a SMACK frame has come; from then on the TNC speaks SMACK and it is a
// damaged SMACK frame.
TEST(KissPort, ASmackFrameOfPortOneIsReadAlikeByEveryOutput) {
    TempDir dir;
    auto smackFrame = [](const std::string& text, uint8_t command) {
        return ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC", "CQ", 0xF0, text)), true, command);
    };
    Bytes damaged = smackFrame("cut", 0x10);
    damaged.back() ^= 0x01;
    Bytes stream = ax25::kissFrame(damaged);
    ax25::append(stream, ax25::kissFrame(smackFrame("radio two", 0x10)));
    ax25::append(stream, ax25::kissFrame(smackFrame("radio one", 0x00)));
    ax25::append(stream, ax25::kissFrame(damaged));
    dir.write("smack.kiss", std::string(stream.begin(), stream.end()));
    auto run = [&](std::vector<std::string> format) {
        std::vector<std::string> args = {"--file",  dir.file("smack.kiss"), "--kiss-port", "all", "--dir",
                                         dir.path()};
        args.insert(args.end(), format.begin(), format.end());
        Child c(args, env({"TZ=UTC", FixedTime}));
        EXPECT_EQ(c.wait(), 0) << c.err;
        return c.out;
    };

    EXPECT_EQ(frameLines(run({"--plain"})),
              (std::vector<std::string>{
                  "9:░░AX25░DL1ABC»CQ UIv Text  21.12.1996  9:05.07 Len:5 \"binär\"",
                  "1:░░AX25░DL1ABC»CQ UIv Text  21.12.1996  9:05.07 Len:9",
                  "radio two",
                  "0:░░AX25░DL1ABC»CQ UIv Text  21.12.1996  9:05.07 Len:9",
                  "radio one",
                  "1:[fehlerhaft] fm DL1ABC to CQ ctl UIv pid F0  - 21.12.1996  9:05.07",
              }));

    EXPECT_EQ(run({"--format", "tnc2"}),
              "[9] DL1ABC>CQ:cut)<0xe7>\n[1] DL1ABC>CQ:radio two\n[0] DL1ABC>CQ:radio one\n"
              "[1] [fehlerhaft: SMACK-Prüfsumme falsch Len 19]\n");

    const std::vector<std::string> json = linesOf(run({"--format", "json"}));
    ASSERT_EQ(json.size(), 4u);
    const std::pair<int, const char*> expected[] = {{1, "radio two"}, {0, "radio one"}};
    for (std::size_t k = 0; k < 2; ++k) {
        const nlohmann::json o = nlohmann::json::parse(json[k + 1]);
        EXPECT_EQ(o["port"], expected[k].first) << json[k + 1];
        EXPECT_EQ(o["kiss"], "smack") << json[k + 1];
        EXPECT_EQ(o["damaged"], false) << json[k + 1];
        EXPECT_EQ(o["info"], expected[k].second) << json[k + 1];
        EXPECT_EQ(o["length"], 16 + 9) << json[k + 1];
    }
    EXPECT_EQ(nlohmann::json::parse(json[3])["damage"], "smack_crc");
}

TEST(FrameLines, Tnc2LinesAreAllThatStandardOutputCarries) {
    TempDir dir;
    Child c({"--file", Source + "/tests/data/direwolf16_kisstcp_2frames.kiss", "--format", "tnc2", "--dir",
             dir.path()});
    ASSERT_EQ(c.wait(), 0) << c.err;
    EXPECT_EQ(c.out,
              "N0CALL>APRS,WIDE1-1:>monitor test one<0x0a>\n"
              "N0CALL-1>N0CALL-2:Hello <0x0d>second line<0x0a>\n");
    // The title, the report lines and the messages go to standard error.
    EXPECT_NE(c.err.find("Vesk/Dos/KISS"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find(" Benutzt: Schnittstelle Com2"), std::string::npos);
    EXPECT_EQ(c.err.find("monitor test one"), std::string::npos) << "the display's frame lines are not shown";
    // The frames still went through the program: the replay file has them.
    EXPECT_NE(dir.read("Veskterm.rpl").find("monitor test one"), std::string::npos);
}

TEST(FrameLines, EveryFrameOfTheSampleIsOneJsonObject) {
    REQUIRE_OR_SKIP(haveTool("python3"), "python3 is not installed");
    TempDir dir;
    const std::string sample = Source + "/examples/sample-channel.kiss";
    Child c({"--file", sample, "--format", "json", "--aprs", "--dir", dir.path()},
            env({"TZ=UTC", FixedTime}));
    ASSERT_EQ(c.wait(), 0) << c.err;
    dir.write("lines.jsonl", c.out);
    dir.write("check.py",
              "import json, sys\n"
              "n = 0\n"
              "for line in open(sys.argv[1], encoding='utf-8'):\n"
              "    o = json.loads(line)\n"
              "    assert o['time'].startswith('1996-12-21T09:05:07'), o['time']\n"
              "    n += 1\n"
              "print(n)\n");
    const ShellResult count = shell("python3 " + dir.file("check.py") + " " + dir.file("lines.jsonl"));
    ASSERT_EQ(count.status, 0) << count.output;
    EXPECT_EQ(std::stoul(count.output), ax25::kissPayloadsOfFile(sample).size());
}

TEST(Aprs, APositionIsTextAndGetsItsDecodedLineOnlyWithTheSwitch) {
    TempDir dir;
    const std::string position = "!5328.52N/01000.00E-Test von DL1ABC";
    const Bytes stream =
        ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC", "APRS", 0xF0, position))));
    dir.write("aprs.kiss", std::string(stream.begin(), stream.end()));
    Child without({"--file", dir.file("aprs.kiss"), "--plain", "--dir", dir.path()});
    ASSERT_EQ(without.wait(), 0);
    EXPECT_NE(without.out.find("Len:35 \"binär\""), std::string::npos) << without.out;
    Child with({"--file", dir.file("aprs.kiss"), "--aprs", "--plain", "--dir", dir.path()});
    ASSERT_EQ(with.wait(), 0);
    const std::vector<std::string> lines = frameLines(with.out);
    ASSERT_GE(lines.size(), 3u) << with.out;
    EXPECT_EQ(lines[1], position);
    EXPECT_EQ(lines[2].rfind("░APRS░ ", 0), 0u) << lines[2];
}

}  // namespace
