// The real program on links as they fail on a station left running for
// months: a serial pty whose other end goes away and comes back, a KISS TCP
// modem that drops the connection or stops and starts again, bytes at the
// full line rate, frames longer than 500 bytes, bytes without end and
// without FEND, a TCP modem that sends nothing at all. The program keeps
// running, opens the link again where it can with one line each time, and
// its resident memory and open descriptors stay as they were (read from
// /proc). Quick here; `make faults-long` runs them for minutes and the
// silence for an hour.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "sample_channel.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/kiss_server.h"
#include "support/process_stats.h"
#include "support/pty.h"
#include "support/store_checks.h"
#include "support/tmux_program.h"

namespace {

using Bytes = ax25::Bytes;
using Clock = std::chrono::steady_clock;

const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

// Resident memory may grow by this much between a first look, once the
// program has warmed up, and the end: at most a few pages of its own.
constexpr long FlatRssKb = 1024;

Bytes uiText(const std::string& text) {
    return channel::kissStream({channel::uiFrame("DL1ABC", "CQ", text)});
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Reads the program's output until `what` occurs n times (or the time is up).
bool waitForCount(Child& c, const std::string& what, std::size_t n, int timeoutMs = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (occurrences(c.out, what) < n) {
        if (Clock::now() >= end) return false;
        c.readFor(50);
    }
    return true;
}

// What the program holds once it has worked off what came and its link is
// idle (its waiting spy texts written, the spy file they went to open).
ProcessStats settledStats(Child& c) {
    c.readFor(300);
    return processStats(c.pid());
}

// The same descriptors, not counting the store's files kept open between
// frames (a broadcast file's data file for each slot in use, the spy file).
void expectFlat(const ProcessStats& warm, const ProcessStats& end, const std::string& what) {
    EXPECT_EQ(end.descriptors - end.storeFiles, warm.descriptors - warm.storeFiles)
        << what << ": descriptors, first\n"
        << warm.files << "then\n"
        << end.files;
    EXPECT_LE(end.storeFiles, 4) << what;
    EXPECT_LE(end.rssKb - warm.rssKb, FlatRssKb)
        << what << ": resident memory " << warm.rssKb << " kB, then " << end.rssKb << " kB";
    std::printf("%s: %d descriptors (%d store files kept open), then %d (%d); %ld kB resident, then %ld kB\n",
                what.c_str(), warm.descriptors, warm.storeFiles, end.descriptors, end.storeFiles, warm.rssKb,
                end.rssKb);
}

struct Station {
    TempDir temp;
    std::string data = temp.file("data");
    explicit Station(const std::string& settings = "Spy=true\r\nMailSpy=true\r\nBCRx=true\r\n") {
        ::mkdir(data.c_str(), 0755);
        temp.write("data/Vesk.Ini", settings);
    }
    Child::Options options(std::size_t keepTail = 0) const {
        Child::Options o;
        o.env = {"VESKTERM_FIXED_TIME=2024-03-05 07:08:09", "NO_COLOR=1"};
        o.keepOutputTail = keepTail;
        return o;
    }
};

// The TNC's pty goes away (the other end closed) and a new one takes its
// name, as a modem program does when it is restarted.
TEST(LinkFaults, ASerialPtyThatGoesAwayAndComesBackIsOpenedAgainEachTime) {
    Station s;
    auto pty = std::make_unique<Pty>();
    const std::string link = s.temp.file("kisstnc");
    ASSERT_EQ(::symlink(pty->slave.c_str(), link.c_str()), 0);
    Child c({"--device", link, "--plain", "--dir", s.data}, s.options());
    ASSERT_TRUE(c.waitFor(" SIO-Typ"));

    const int cycles = quickOrLong(3, 100);
    ProcessStats warm;
    for (int k = 0; k < cycles; ++k) {
        const std::string text = "Zyklus " + std::to_string(k);
        ASSERT_TRUE(channel::writeAll(pty->master, uiText(text)));
        ASSERT_TRUE(c.waitFor(text)) << c.out;
        if (k == 1) warm = settledStats(c);
        // The new pty under the old name first, then the old one closes.
        auto next = std::make_unique<Pty>();
        const std::string fresh = link + ".new";
        ASSERT_EQ(::symlink(next->slave.c_str(), fresh.c_str()), 0);
        ASSERT_EQ(::rename(fresh.c_str(), link.c_str()), 0);
        pty = std::move(next);
        ASSERT_TRUE(waitForCount(c, link + " ist wieder da", static_cast<std::size_t>(k + 1))) << c.out;
    }
    ASSERT_TRUE(channel::writeAll(pty->master, uiText("zuletzt ein Text")));
    ASSERT_TRUE(c.waitFor("zuletzt ein Text"));
    expectFlat(warm, settledStats(c), "a pty gone and back " + std::to_string(cycles) + " times");
    EXPECT_EQ(occurrences(c.out, "Verbindung zu " + link + " verloren"), static_cast<std::size_t>(cycles));
    EXPECT_EQ(occurrences(c.out, link + " ist wieder da"), static_cast<std::size_t>(cycles));
    EXPECT_EQ(occurrences(c.out, "neuer Versuch folgt"), static_cast<std::size_t>(cycles)) << c.out;
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
}

// Every other time the modem only drops the connection (it is back within
// the first second); in between it stops, so that the monitor finds the
// port closed once before it listens again.
TEST(LinkFaults, ATcpModemThatGoesAwayAndReturnsIsConnectedAgainEachTime) {
    Station s;
    auto server = std::make_unique<KissServer>();
    const uint16_t port = server->port;
    const std::string where = "127.0.0.1:" + std::to_string(port);
    Child c({"--tcp", where, "--plain", "--dir", s.data}, s.options());

    const int cycles = quickOrLong(3, 60);
    int stops = 0;
    ProcessStats warm, end;
    for (int k = 0; k <= cycles; ++k) {
        const int conn = server->accept(20000);
        ASSERT_GE(conn, 0) << c.out;
        const std::string text = "Modem " + std::to_string(k);
        ASSERT_TRUE(channel::writeAll(conn, uiText(text)));
        ASSERT_TRUE(c.waitFor(text)) << c.out;
        if (k == 1) warm = settledStats(c);
        if (k == cycles) end = settledStats(c);  // connected, as at the first look
        ::close(conn);
        if (k == cycles) break;
        ASSERT_TRUE(
            waitForCount(c, ": Verbindung beendet - neuer Versuch in 1 s", static_cast<std::size_t>(k + 1)));
        if (k % 2 == 1) {
            server->close();
            ++stops;
            ASSERT_TRUE(waitForCount(c, ": Connection refused - neuer Versuch in 2 s",
                                     static_cast<std::size_t>(stops)))
                << c.out;
            server = std::make_unique<KissServer>(port);
            ASSERT_EQ(server->port, port);
        }
    }
    ASSERT_TRUE(waitForCount(c, ": Verbindung beendet", static_cast<std::size_t>(cycles + 1)));
    expectFlat(warm, end, "a modem gone and back " + std::to_string(cycles) + " times");
    EXPECT_EQ(occurrences(c.out, "KISS-TCP " + where + " verbunden"), static_cast<std::size_t>(cycles + 1));
    EXPECT_EQ(occurrences(c.out, "Connection refused"), static_cast<std::size_t>(stops)) << c.out;
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
}

// Rounds of the sample channel from round 0 on, new bulletins and broadcast
// files in each, written to fd for `seconds` at `bytesPerSecond` (0: as
// fast as the link takes them); the frames written, whole rounds each.
// After the round that ends past a third of the time, atThird(frames so
// far) is called once, and the writing waits for it.
long playRounds(int fd, int seconds, long bytesPerSecond, const std::function<void(long)>& atThird) {
    const auto start = Clock::now(), end = start + std::chrono::seconds(seconds);
    const auto third = start + std::chrono::seconds(seconds) / 3;
    long frames = 0, bytes = 0;
    bool looked = false;
    for (int round = 0; Clock::now() < end; ++round) {
        Bytes stream;
        frames += sampleRound(round, [&](const Bytes& p) { ax25::append(stream, ax25::kissFrame(p)); });
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t piece =
                std::min<std::size_t>(bytesPerSecond ? 1152 : 65536, stream.size() - at);
            if (!channel::writeAll(fd, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                             stream.begin() + static_cast<std::ptrdiff_t>(at + piece))))
                return -1;
            at += piece;
            bytes += static_cast<long>(piece);
            if (bytesPerSecond)
                std::this_thread::sleep_until(start +
                                              std::chrono::milliseconds(bytes * 1000 / bytesPerSecond));
        }
        if (!looked && Clock::now() >= third) {
            looked = true;
            atThird(frames);
        }
    }
    return frames;
}

// Reads the program's lines (one TNC2 or JSON line a frame) until `frames`
// have come, or 30 s have passed.
void readLines(Child& c, long frames) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (c.outLines < static_cast<uint64_t>(frames) && Clock::now() < end) c.readFor(100);
}

// The program reads a full link for `seconds` while the test reads its
// lines: every frame comes out, and memory and descriptors are as at a
// third of the time (looked at while the writing waits and the program has
// worked off what came, so that no file opened for a moment counts).
void expectEveryFrameAndFlat(Child& c, const std::string& data, int fd, int seconds, long bytesPerSecond,
                             const std::string& what) {
    std::atomic<long> frames{0}, atThird{-1};
    std::atomic<bool> looked{false}, done{false};
    std::thread writer([&] {
        frames = playRounds(fd, seconds, bytesPerSecond, [&](long soFar) {
            atThird = soFar;
            while (!looked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        done = true;
    });
    while (atThird < 0 && !done) c.readFor(50);
    readLines(c, atThird);
    const ProcessStats warm = settledStats(c);
    looked = true;
    while (!done) c.readFor(100);
    writer.join();
    ASSERT_GT(frames, 0) << what;
    readLines(c, frames);
    EXPECT_EQ(c.outLines, static_cast<uint64_t>(frames)) << what;
    expectFlat(warm, settledStats(c),
               what + ", " + std::to_string(frames) + " frames in " + std::to_string(seconds) + " s");
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(30000), 0) << what;
    for (const std::string& p : storecheck::storeProblems(data)) ADD_FAILURE() << what << ": " << p;
}

TEST(LinkFaults, BytesAtTheFullLineRateKeepMemoryAndDescriptorsFlat) {
    const int seconds = quickOrLong(3, 300);
    {
        // A serial line at 115200 baud kept full: 11520 bytes a second.
        Station s;
        Pty pty;
        Child c({"--device", pty.slave, "-B115200", "--format", "tnc2", "--dir", s.data}, s.options(1 << 20));
        ASSERT_TRUE(c.waitForError(" SIO-Typ"));
        expectEveryFrameAndFlat(c, s.data, pty.master, seconds, 11520, "a pty at 115200 baud");
    }
    {
        // A KISS TCP modem whose frames come as fast as the program takes them.
        Station s;
        KissServer server;
        Child c({"--tcp", "127.0.0.1:" + std::to_string(server.port), "--format", "json", "--dir", s.data},
                s.options(1 << 20));
        const int conn = server.accept(10000);
        ASSERT_GE(conn, 0);
        expectEveryFrameAndFlat(c, s.data, conn, seconds, 0, "a TCP modem as fast as it goes");
        ::close(conn);
    }
}

// A frame a little longer than 500 bytes, one of 5000 and one of 100000,
// then a stream without FEND (every other byte value, escapes among them):
// nothing of them is shown, nothing grows, and the next frame is shown.
TEST(LinkFaults, FramesLongerThan500BytesAndBytesWithoutFendAreDroppedAndTheNextFrameShown) {
    Station s;
    const std::string fifo = s.temp.file("channel.kiss");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int channel = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(channel, 0);
    Child c({"--file", fifo, "--plain", "--dir", s.data}, s.options(1 << 20));
    ASSERT_TRUE(channel::writeAll(channel, uiText("davor ein Text")));
    ASSERT_TRUE(c.waitFor("davor ein Text"));

    for (std::size_t length : {490u, 5000u, 100000u}) {  // 490 text bytes make 512 between the FENDs
        std::thread writer([&] { channel::writeAll(channel, uiText("LANG " + std::string(length, 'L'))); });
        while (writer.joinable()) {
            c.readFor(20);
            writer.join();
        }
    }
    ASSERT_TRUE(channel::writeAll(channel, uiText("danach ein Text")));
    ASSERT_TRUE(c.waitFor("danach ein Text"));
    EXPECT_EQ(c.out.find("LANG"), std::string::npos) << "a frame longer than 500 bytes was shown";
    const ProcessStats warm = settledStats(c);

    const long megabytes = quickOrLong(16, 4096);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        Bytes block(1 << 16);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i % 256 == 0xC0 ? 0xDB : i % 256);
        for (long i = 0; i < megabytes * 16; ++i) channel::writeAll(channel, block);
        done = true;
    });
    while (!done) c.readFor(50);
    writer.join();
    ASSERT_TRUE(channel::writeAll(channel, uiText("nach der Flut")));
    ASSERT_TRUE(c.waitFor("nach der Flut", 60000));
    expectFlat(warm, settledStats(c), std::to_string(megabytes) + " MB without FEND");
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
    ::close(channel);
}

// The full line keeps coming while the user has paused the display: the
// link is read on into the buffer of 1 MB, what does not fit is dropped and
// said in one line once the buffer is worked off, and the next frame after
// it is shown. A second flood finds the memory as the first left it.
TEST(LinkFaults, AFullLineDuringAPauseFillsTheBufferAndSaysOnceWhatWasDropped) {
    if (!tmuxtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    tmuxtest::ProgramInTmux v("flood", "");
    ASSERT_TRUE(v.started());
    ASSERT_TRUE(v.waitFor([](const tmuxtest::Pane& p) {
        return p.has("Verwendet werden 25 Bildschirmzeilen");
    })) << v.last.text();
    const pid_t pid = v.programPid();
    ASSERT_GT(pid, 0);
    Bytes flood;
    for (int round = 0; flood.size() < (3u << 20); ++round)
        sampleRound(round, [&](const Bytes& p) { ax25::append(flood, ax25::kissFrame(p)); });
    ProcessStats after[2];
    for (int pause = 0; pause < 2; ++pause) {
        SCOPED_TRACE("pause " + std::to_string(pause + 1));
        v.keys("Space");
        ASSERT_TRUE(v.waitFor([&](const tmuxtest::Pane& p) {
            return v.status(p)[1] == "    (Fortsetzen mit <Leertaste>)";
        })) << v.last.text();
        ASSERT_TRUE(v.sendBytes(flood));
        v.keys("Space");
        ASSERT_TRUE(v.waitFor([](const tmuxtest::Pane& p) { return p.has("Empfangspuffer voll: "); }, 60000))
            << v.last.text();
        const std::string text = "nach der Pause " + std::to_string(pause + 1);
        ASSERT_TRUE(v.send({channel::uiFrame("DL1ABC", "CQ", text)}));
        ASSERT_TRUE(v.waitFor([&](const tmuxtest::Pane& p) { return p.has(text); })) << v.last.text();
        EXPECT_EQ(occurrences(v.last.text(), "Empfangspuffer voll: "), 1u) << v.last.text();
        after[pause] = processStats(pid);
    }
    expectFlat(after[0], after[1], "two floods in a pause");
    v.keys("X");
    EXPECT_EQ(v.waitForExit(), "0");
}

// A modem that is connected and says nothing: no reconnect, no line, and
// the program waits without using the processor (the shorter run stands
// for the hour of make faults-long: a program that spins shows it at once).
TEST(LinkFaults, ATcpModemThatSendsNothingKeepsItsConnectionAndCostsNoTime) {
    Station s;
    KissServer server;
    const std::string where = "127.0.0.1:" + std::to_string(server.port);
    Child c({"--tcp", where, "--plain", "--dir", s.data}, s.options(1 << 20));
    const int conn = server.accept(10000);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(channel::writeAll(conn, uiText("vorher ein Text")));
    ASSERT_TRUE(c.waitFor("vorher ein Text"));
    c.readFor(300);
    const ProcessStats warm = settledStats(c);
    const std::size_t lines = occurrences(c.out, "KISS-TCP");

    const int seconds = quickOrLong(4, 3600);
    c.readFor(seconds * 1000);
    const ProcessStats end = settledStats(c);
    EXPECT_EQ(occurrences(c.out, "KISS-TCP"), lines) << "a line about the connection while it was silent";
    EXPECT_LE(end.cpuSeconds - warm.cpuSeconds, 0.02 * seconds + 0.05)
        << "processor time while waiting " << seconds << " s";
    std::printf("silent for %d s: %.2f s of processor time\n", seconds, end.cpuSeconds - warm.cpuSeconds);
    expectFlat(warm, end, "silent for " + std::to_string(seconds) + " s");

    ASSERT_TRUE(channel::writeAll(conn, uiText("nachher ein Text")));
    EXPECT_TRUE(c.waitFor("nachher ein Text"));
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
    ::close(conn);
}

}  // namespace
