// Two radios on one KISS TCP port, as a soundcard modem serves them: the
// real program watching one of them (--kiss-port 1) or both (--kiss-port
// all), as a user finds it on the screen (--plain), in the TNC2 and JSON
// lines, in the replay file, the spy files and the recording.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "spy/connection_table.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/kiss_server.h"
#include "support/program_output.h"
#include "support/spy_texts.h"

namespace {

using Bytes = ax25::Bytes;
using namespace spytext;

const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

Bytes onPort(Bytes payload, uint8_t port) {
    payload[0] = static_cast<uint8_t>(port << 4);
    return payload;
}

// The channel of both radios. A session DL1AAA - DB0BBB is heard on both
// (its first frame on radio 0, its second on radio 1); beacons on each; the
// last frame, on radio 1, tells the test that everything has arrived.
std::vector<Bytes> twoRadios() {
    return {
        onPort(channel::iFrame("DL1AAA", "DB0BBB", 0, 0, "via radio zero\r"), 0),
        onPort(channel::uiFrame("DL2CCC", "CQ", "beacon one"), 1),
        onPort(channel::iFrame("DL1AAA", "DB0BBB", 0, 1, "via radio one\r"), 1),
        onPort(channel::uiFrame("DL3EEE", "CQ", "beacon zero"), 0),
        onPort(channel::uiFrame("DL2CCC", "CQ", "the end"), 1),
    };
}

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// The program connected to a modem that sends the channel, until the last
// frame's text is out; then it is stopped as a service is.
ProgramRun overModem(const TempDir& dir, const std::vector<std::string>& options) {
    KissServer modem;
    if (modem.port == 0) return {};
    std::vector<std::string> args = {"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--dir", dir.path()};
    args.insert(args.end(), options.begin(), options.end());
    Child::Options env;
    env.env = {"VESKTERM_FIXED_TIME=1996-12-21 09:05:07", "NO_COLOR=1", "TZ=UTC"};
    Child c(args, env);
    const int conn = modem.accept(10000);
    if (conn < 0) return {};
    const Bytes stream = channel::kissStream(twoRadios());
    const bool sent = ::write(conn, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
    const bool arrived = sent && c.waitFor("the end");
    c.signal(SIGTERM);
    ProgramRun r;
    r.exitCode = c.wait();
    ::close(conn);
    r.out = c.out;
    r.err = c.err;
    if (!arrived) r.exitCode = -2;
    return r;
}

// The lines the frames made: after the report lines, up to the connection
// list the end writes, without the link's and the spy's messages.
std::vector<std::string> shownLines(const std::string& out) {
    std::vector<std::string> shown;
    bool in = false;
    for (const std::string& l : linesOf(out)) {
        if (l.rfind("Nr. netto", 0) == 0 || (in && l.empty())) break;
        if (in && l.rfind("KISS-TCP ", 0) != 0 && l.find("Open spy") == std::string::npos) shown.push_back(l);
        in = in || l.rfind(" SIO-Typ", 0) == 0;
    }
    return shown;
}

// The header lines of the replay file's records.
std::vector<std::string> replayHeaders(const std::string& file) {
    std::vector<std::string> headers;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t n = static_cast<uint8_t>(file[at]);
        if (at + 1 + n + 4 > file.size()) break;
        headers.push_back(file.substr(at + 1, n));
        const std::size_t lengthAt = at + 1 + n;
        uint32_t length = 0;
        for (int k = 3; k >= 0; --k)
            length = (length << 8) | static_cast<uint8_t>(file[lengthAt + static_cast<std::size_t>(k)]);
        at = lengthAt + 4 + length;
    }
    return headers;
}

const std::string Stamp = "  21.12.1996  9:05.07";
const std::string SpyFile = "SPY/" + std::to_string(connectionIdOf("DB0BBB", "DL1AAA")) + ".TXT";

// Watching radio 1: radio 0's frames are neither shown nor stored, the
// recording keeps them all, and the end says how many went by.
TEST(KissPorts, OnePortShowsAndStoresOnlyItsFramesAndCountsTheOthers) {
    TempDir dir;
    dir.write("Vesk.Ini", "Spy=true\r\n");
    const ProgramRun r =
        overModem(dir, {"--kiss-port", "1", "--plain", "--write-pcap", dir.file("both.pcap")});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(shownLines(r.out), (std::vector<std::string>{
                                     "░░AX25░DL2CCC»CQ UIv Text" + Stamp + " Len:10",
                                     "beacon one",
                                     "░░AX25░DL1AAA»DB0BBB I01v Text" + Stamp + " Len:14",
                                     "via radio one■",
                                     "░░AX25░DL2CCC»CQ UIv Text" + Stamp + " Len:7",
                                     "the end",
                                 }))
        << r.out;
    EXPECT_NE(r.out.find("\n KISS-Port 1: 2 Frames anderer Ports nicht gezeigt\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(recordsIn(dir.file("both.pcap")), 5u);

    const std::vector<std::string> replay = replayHeaders(dir.read("Veskterm.rpl"));
    ASSERT_EQ(replay.size(), 3u);
    EXPECT_EQ(replay[1], "fm DL1AAA to DB0BBB ctl I01v pid F0  - 21.12.1996  9:05.07");
    for (const std::string& h : replay) EXPECT_EQ(h.find("DL3EEE"), std::string::npos) << h;
    EXPECT_EQ(dir.read(SpyFile),
              fileHeading("DL1AAA", "DB0BBB") + followUp("DL1AAA", "DB0BBB") + "via radio one\r");

    const ProgramRun tnc2 = overModem(dir, {"--kiss-port", "1", "--format", "tnc2"});
    ASSERT_EQ(tnc2.exitCode, 0) << tnc2.err;
    EXPECT_EQ(tnc2.out,
              "[1] DL2CCC>CQ:beacon one\n"
              "[1] [DL1AAA>DB0BBB:I R0 S1 pid F0 Len 14]\n"
              "[1] DL2CCC>CQ:the end\n");
    EXPECT_NE(tnc2.err.find("\n KISS-Port 1: 2 Frames anderer Ports nicht gezeigt\n"), std::string::npos)
        << "standard output carries the lines only";

    const ProgramRun json = overModem(dir, {"--kiss-port", "1", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::vector<std::string> objects = linesOf(json.out);
    ASSERT_EQ(objects.size(), 3u) << json.out;
    for (const std::string& o : objects) EXPECT_EQ(nlohmann::json::parse(o)["port"], 1) << o;
    EXPECT_EQ(nlohmann::json::parse(objects[1])["info"], "via radio one\r");
}

// Watching both radios: every frame goes through the whole path; the
// screen alone says which radio heard it. The replay file, the spy and the
// header lines see the frames as ever, and a session heard on both radios
// is one connection.
TEST(KissPorts, AllPortsGoThroughThePathAsOneChannelTheScreenNamingThePort) {
    TempDir dir;
    dir.write("Vesk.Ini", "Spy=true\r\n");
    const ProgramRun r = overModem(dir, {"--kiss-port", "all", "--plain"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(shownLines(r.out), (std::vector<std::string>{
                                     "0:░░AX25░DL1AAA»DB0BBB I00v Text" + Stamp + " Len:15",
                                     "via radio zero■",
                                     "1:░░AX25░DL2CCC»CQ UIv Text" + Stamp + " Len:10",
                                     "beacon one",
                                     "1:░░AX25░DL1AAA»DB0BBB I01v Text" + Stamp + " Len:14",
                                     "via radio one■",
                                     "0:░░AX25░DL3EEE»CQ UIv Text" + Stamp + " Len:11",
                                     "beacon zero",
                                     "1:░░AX25░DL2CCC»CQ UIv Text" + Stamp + " Len:7",
                                     "the end",
                                 }))
        << r.out;
    EXPECT_NE(r.out.find(", alle KISS-Ports,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("anderer Ports"), std::string::npos);

    const std::vector<std::string> replay = replayHeaders(dir.read("Veskterm.rpl"));
    ASSERT_EQ(replay.size(), 5u);
    for (const std::string& h : replay) EXPECT_EQ(h.rfind("fm DL", 0), 0u) << h;
    EXPECT_EQ(dir.read(SpyFile), fileHeading("DL1AAA", "DB0BBB") + followUp("DL1AAA", "DB0BBB") +
                                     "via radio zero\rvia radio one\r");

    const ProgramRun tnc2 = overModem(dir, {"--kiss-port", "all", "--format", "tnc2"});
    ASSERT_EQ(tnc2.exitCode, 0) << tnc2.err;
    EXPECT_EQ(tnc2.out,
              "[0] [DL1AAA>DB0BBB:I R0 S0 pid F0 Len 15]\n"
              "[1] DL2CCC>CQ:beacon one\n"
              "[1] [DL1AAA>DB0BBB:I R0 S1 pid F0 Len 14]\n"
              "[0] DL3EEE>CQ:beacon zero\n"
              "[1] DL2CCC>CQ:the end\n");

    const ProgramRun json = overModem(dir, {"--kiss-port", "all", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::vector<std::string> objects = linesOf(json.out);
    ASSERT_EQ(objects.size(), 5u) << json.out;
    const int ports[] = {0, 1, 1, 0, 1};
    for (std::size_t k = 0; k < objects.size(); ++k)
        EXPECT_EQ(nlohmann::json::parse(objects[k])["port"], ports[k]) << objects[k];
}

// Every file below a directory, by its path, with its bytes.
std::map<std::string, std::string> filesBelow(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir.path()).string()] =
                dir.read(std::filesystem::relative(e.path(), dir.path()).string());
    return files;
}

// The sample channel is one radio's (port 0, SMACK frames among them):
// watching every port, the screen shows what it always did, each frame's
// first line after "0:", and the replay file, the spy files, the mail store
// and the settings are the same bytes.
TEST(KissPorts, OneRadiosChannelWatchedOnAllPortsShowsAndStoresTheSame) {
    TempDir ours, all;
    const std::string stores = "Spy=true\r\nMailSpy=true\r\nBCRx=true\r\n";
    ours.write("Vesk.Ini", stores);
    all.write("Vesk.Ini", stores);
    const std::string sample = std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss";
    Child::Options env;
    env.env = {"VESKTERM_FIXED_TIME=1996-12-21 09:05:07", "NO_COLOR=1"};
    Child one({"--file", sample, "--plain", "--dir", ours.path()}, env);
    ASSERT_EQ(one.wait(30000), 0) << one.err;
    Child every({"--file", sample, "--plain", "--kiss-port", "all", "--dir", all.path()}, env);
    ASSERT_EQ(every.wait(30000), 0) << every.err;

    std::vector<std::string> expected = linesOf(one.out), shown = linesOf(every.out);
    ASSERT_EQ(shown.size(), expected.size());
    std::size_t prefixed = 0;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (expected[k].rfind(" Verbindung: ", 0) == 0) {
            const std::size_t port = expected[k].find(", KISS-Port 0");
            ASSERT_NE(port, std::string::npos) << expected[k];
            EXPECT_EQ(shown[k], std::string(expected[k]).replace(port, 13, ", alle KISS-Ports"));
            continue;
        }
        if (shown[k] != expected[k] && shown[k].rfind("0:", 0) == 0) {
            shown[k].erase(0, 2);
            ++prefixed;
        }
        EXPECT_EQ(shown[k], expected[k]) << "line " << k + 1;
    }
    EXPECT_GT(prefixed, 200u);
    EXPECT_EQ(filesBelow(all), filesBelow(ours));
    EXPECT_GT(filesBelow(ours).size(), 10u);
}

}  // namespace
