// SIGTERM, SIGINT and SIGHUP end the real program through the exit chain at
// any moment: in the pauses of the full-screen display (the space bar's, the
// N key's list, the exit's list), when its terminal goes away, while a
// bulletin is being captured, while the link is being opened again, and at
// random moments of a busy channel, with the web view's clients connected.
// Each time the settings are written, the broadcast slots saved and the
// texts waiting for their spy files written; with the frame database and
// MQTT on, what waits in their queues is written and published.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "config/settings_file.h"
#include "platform/signals.h"
#include "sample_channel.h"
#include "spy/connection_table.h"
#include "support/broadcast_builder.h"
#include "support/bulletin_texts.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/http_client.h"
#include "support/kiss_server.h"
#include "support/mqtt_broker.h"
#include "support/process_stats.h"
#include "support/pty.h"
#include "support/requirement.h"
#include "support/shell.h"
#include "support/store_checks.h"
#include "support/tmux_program.h"

namespace {

using Bytes = ax25::Bytes;
using tmuxtest::Pane;
using tmuxtest::ProgramInTmux;

const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

const std::string Stores = "Spy=true\r\nMailSpy=true\r\nBCRx=true\r\n";
const std::string FixedTime = "VESKTERM_FIXED_TIME=2024-03-05 07:08:09";
constexpr uint32_t FileNumber = 0x2A0;

pacsat::Bulletin broadcastBulletin() {
    pacsat::Bulletin b;
    b.fileNumber = FileNumber;
    b.body = std::string(400, 'x');
    return b;
}

// What the station heard before the stop: two of the five chunks of a
// broadcast file (its slot holds them), then three I frames of a session,
// whose texts wait in the spy's ring until the connection is closed.
std::vector<Bytes> heardBeforeTheStop() {
    std::vector<Bytes> frames;
    const std::vector<Bytes> chunks =
        pacsat::chunks(pacsat::bulletinFile(broadcastBulletin()), FileNumber, 100);
    for (int i = 0; i < 2; ++i)
        frames.push_back(channel::broadcastFrame("DB0BCS-1", chunks[static_cast<std::size_t>(i)]));
    int ns = 0;
    for (const char* text : {"erste\r", "zweite\r", "dritte\r"})
        frames.push_back(channel::iFrame("DL1ABC", "DB0BBS", 0, ns++, text));
    return frames;
}

// The exit chain ran: Vesk.Ini written anew (its comment lines, the stores
// still on), the broadcast slot's state saved as the record of the two
// chunks, the waiting texts in the pair's spy file, and the data directory
// as every run must leave it.
void expectSavedAtTheStop(const std::string& data, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string ini = storecheck::readFile(data + "/Vesk.Ini");
    EXPECT_EQ(ini.rfind(";-) Vesk.Ini - Automatisch erzeugt am ", 0), 0u) << ini;
    EXPECT_NE(ini.find("\r\n;   Vesk/Dos/KISS 9.11.96 960726\r\n"), std::string::npos);
    EXPECT_NE(ini.find("\r\nSpy=true\r\n"), std::string::npos);
    EXPECT_NE(ini.find("\r\nMailSpy=true\r\n"), std::string::npos);

    const Bytes state =
        pacsat::stateRecord(100, 100, FileNumber, 0, "DB0BCS-1", "BBS/000002A0", {{0, 199}}, 1);
    EXPECT_EQ(storecheck::readFile(data + "/BBS/000002A0.$WR"), std::string(state.begin(), state.end()));
    EXPECT_EQ(storecheck::readFile(data + "/BBS/000002A0.$DT").size(), 200u);

    const std::string spy =
        storecheck::readFile(data + "/SPY/" + std::to_string(connectionIdOf("DB0BBS", "DL1ABC")) + ".TXT");
    EXPECT_NE(spy.find("erste\rzweite\rdritte\r"), std::string::npos) << spy;

    for (const std::string& p : storecheck::storeProblems(data)) ADD_FAILURE() << p;
}

// --- the pauses of the full-screen display --------------------------------------------

const std::string Waiting = "    (Fortsetzen mit <Leertaste>)";

// Twenty pairs, one I frame each: the exit's list of them pauses in a
// window of eight rows.
std::vector<Bytes> pairs(int n) {
    std::vector<Bytes> frames;
    for (int i = 0; i < n; ++i)
        frames.push_back(channel::iFrame("DL" + std::to_string(10 + i) + "AB", "DB0BBS", 0, 0, "Hallo\r"));
    return frames;
}

struct PauseCase {
    const char* what;
    const char* keys;  // what is typed to pause
    int signal;        // 0: the terminal goes away
    int rows;
    int morePairs;
};

TEST(StopSignals, EndThePausesOfTheDisplayThroughTheExitChain) {
    if (!tmuxtest::haveTmux()) GTEST_SKIP() << "tmux is not installed";
    const PauseCase cases[] = {
        {"SIGTERM in the space bar's pause", "Space", SIGTERM, 25, 0},
        {"SIGINT in the N key's list", "N", SIGINT, 25, 0},
        {"SIGTERM in the exit's list", "X", SIGTERM, 12, 19},
        {"the terminal closed in the space bar's pause", "Space", 0, 25, 0},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramInTmux v("stop", Stores, c.rows);
        ASSERT_TRUE(v.started());
        std::vector<Bytes> frames = pairs(c.morePairs);
        const std::vector<Bytes> heard = heardBeforeTheStop();
        frames.insert(frames.end(), heard.begin(), heard.end());
        ASSERT_TRUE(v.send(frames));
        ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("dritte"); })) << v.last.text();
        v.keys("B");  // Binaer on: a change of this run, which the exit saves
        ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.has("B=Bin\u00e4rdaten(AN)"); })) << v.last.text();
        v.keys(c.keys);
        ASSERT_TRUE(v.waitFor([&](const Pane& p) { return v.status(p)[1] == Waiting; })) << v.last.text();
        const pid_t pid = v.programPid();
        ASSERT_GT(pid, 0);
        if (c.signal) {
            ASSERT_EQ(::kill(pid, c.signal), 0);
            ASSERT_EQ(v.waitForExit(), "0") << v.capture().text();
        } else {
            v.hangUp();
            EXPECT_TRUE(tmuxtest::pollUntil([&] { return ::kill(pid, 0) != 0; }, 10000))
                << "the program runs on without its terminal";
        }
        expectSavedAtTheStop(v.dataDir(), c.what);
        EXPECT_NE(v.dataFile("Vesk.Ini").find("\r\nBinaer=true\r\n"), std::string::npos);
    }
}

// --- the real program on a link of its own -------------------------------------------

struct Station {
    TempDir temp;
    std::string data = temp.file("data");
    Station() {
        ::mkdir(data.c_str(), 0755);
        temp.write("data/Vesk.Ini", Stores);
    }
    Child::Options options() const {
        Child::Options o;
        o.env = {FixedTime, "NO_COLOR=1"};
        return o;
    }
};

// The announced size is not reached: the capture goes on until the stop.
TEST(StopSignals, WhileABulletinIsCapturedItIsStoredWithWhatArrived) {
    Station s;
    const std::string fifo = s.temp.file("channel.kiss");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int channel = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(channel, 0);
    Child c({"--file", fifo, "--plain", "--dir", s.data}, s.options());

    // Ten frames: the ring of eight writes the first ones out, so that the
    // start line has reached the bulletin detector.
    std::vector<std::string> lines = {bulletintext::form1("ALL @DL", "5000"), "Rundspruch",
                                      "*** Bulletin-ID: 4711_DB0ZDF ***", ""};
    for (int i = 1; i <= 6; ++i) lines.push_back("Zeile " + std::to_string(i) + " des Rundspruchs");
    std::vector<Bytes> frames = heardBeforeTheStop();
    for (std::size_t i = 0; i < lines.size(); ++i)
        frames.push_back(channel::iFrame("DB0ZDF", "DL1ABC", 0, static_cast<int>(i % 8), lines[i] + "\r"));
    ASSERT_TRUE(channel::writeAll(channel, channel::kissStream(frames)));
    ASSERT_TRUE(c.waitFor("Zeile 6 des Rundspruchs"));
    ASSERT_TRUE(tmuxtest::pollUntil([&] { return s.temp.exists("data/$mspy$1.$DT"); }, 10000))
        << "the capture has not begun";

    c.signal(SIGHUP);
    EXPECT_EQ(c.wait(), 0) << c.err;
    expectSavedAtTheStop(s.data, "SIGHUP while a bulletin is captured");
    EXPECT_FALSE(s.temp.exists("data/$mspy$1.$DT"));
    const std::string mail = s.temp.read("data/BBS/ALL/4711_DB1.Txt");
    EXPECT_NE(mail.find("\r\nX-BBS-BID: 4711_DB0ZDF\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Zeile 6 des Rundspruchs"), std::string::npos) << mail;
    ::close(channel);
}

// Nobody reads standard output (a stuck consumer, a pager left open): the
// program waits in a write when the stop comes. The exit chain still runs
// within the grace for output; the closing lines are what it gives up.
TEST(StopSignals, WhileNobodyReadsStandardOutputTheExitChainStillRuns) {
    for (const char* format : {"--plain", "--format=tnc2"}) {
        SCOPED_TRACE(format);
        Station s;
        const std::string fifo = s.temp.file("channel.kiss");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int channel = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(channel, 0);
        Child c({"--file", fifo, format, "--dir", s.data}, s.options());
        ASSERT_TRUE(channel::writeAll(channel, channel::kissStream(heardBeforeTheStop())));
        // The channel goes on until the program takes no more: its output is full.
        Bytes round;
        sampleRound(0, [&](const Bytes& p) { ax25::append(round, ax25::kissFrame(p)); });
        for (int refused = 0; refused < 20;) {
            if (::write(channel, round.data(), round.size()) > 0) {
                refused = 0;
            } else {
                ++refused;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        c.signal(SIGTERM);
        EXPECT_EQ(c.wait(StopOutputGraceMs + 8000, false), 0) << "the program waits for its reader";
        expectSavedAtTheStop(s.data, format);
        ::close(channel);
    }
}

TEST(StopSignals, WhileTheLinkIsOpenedAgainTheExitChainRuns) {
    {
        SCOPED_TRACE("a KISS TCP modem gone, SIGTERM");
        Station s;
        auto server = std::make_unique<KissServer>();
        const std::string where = "127.0.0.1:" + std::to_string(server->port);
        Child c({"--tcp", where, "--plain", "--dir", s.data}, s.options());
        const int conn = server->accept(10000);
        ASSERT_GE(conn, 0);
        ASSERT_TRUE(channel::writeAll(conn, channel::kissStream(heardBeforeTheStop())));
        ASSERT_TRUE(c.waitFor("dritte"));
        ::close(conn);
        server.reset();  // the modem is gone
        ASSERT_TRUE(c.waitFor("KISS-TCP " + where + ": Connection refused"));
        c.signal(SIGTERM);
        EXPECT_EQ(c.wait(5000), 0) << c.err;
        expectSavedAtTheStop(s.data, "TCP");
    }
    {
        SCOPED_TRACE("a serial device unplugged, SIGINT");
        Station s;
        auto pty = std::make_unique<Pty>();
        const std::string link = s.temp.file("tnc");
        ASSERT_EQ(::symlink(pty->slave.c_str(), link.c_str()), 0);
        Child c({"--device", link, "--plain", "--dir", s.data}, s.options());
        ASSERT_TRUE(c.waitFor(" SIO-Typ"));
        ASSERT_TRUE(channel::writeAll(pty->master, channel::kissStream(heardBeforeTheStop())));
        ASSERT_TRUE(c.waitFor("dritte"));
        pty.reset();
        ::unlink(link.c_str());
        ASSERT_TRUE(c.waitFor(link + ": No such file or directory - neuer Versuch folgt"));
        c.signal(SIGINT);
        EXPECT_EQ(c.wait(5000), 0) << c.err;
        expectSavedAtTheStop(s.data, "serial");
    }
}

// With the web view's 16 places taken, half by streams that read and half
// by streams that stopped reading (their small receive buffers full of a
// flood of lines), each stop signal still ends the program at once through
// the exit chain, and the streams that read get the end of their stream.
TEST(StopSignals, WithWebClientsConnectedTheExitChainRunsAndNoStalledClientHoldsItUp) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        Station s;
        KissServer modem;
        Child c(
            {"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--plain", "--http", "0", "--dir", s.data},
            s.options());
        const int conn = modem.accept(10000);
        ASSERT_GE(conn, 0);
        const std::string named = " Web-Ansicht: http://127.0.0.1:";
        ASSERT_TRUE(c.waitFor(named) && c.waitFor("/ (nur lesend")) << c.out << c.err;
        const auto port =
            static_cast<uint16_t>(std::strtol(c.out.c_str() + c.out.find(named) + named.size(), nullptr, 10));

        std::vector<int> reading, stalled;
        for (int i = 0; i < 16; ++i) {
            const int fd = httpConnect(port, i % 2 ? 4096 : 0);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(httpSend(fd, "GET /events HTTP/1.0\r\nHost: localhost\r\n\r\n"));
            ASSERT_NE(httpReadSome(fd, 3000, "retry: 3000\n\n").find("retry: 3000"), std::string::npos) << i;
            (i % 2 ? stalled : reading).push_back(fd);
        }
        Bytes flood;
        for (int i = 0; i < 3000; ++i)
            ax25::append(flood,
                         ax25::kissFrame(channel::uiFrame(
                             "DL9XYZ", "CQ", "Flut " + std::to_string(i) + " " + std::string(150, 'x'))));
        ASSERT_TRUE(channel::writeAll(conn, flood));
        ASSERT_TRUE(channel::writeAll(conn, channel::kissStream(heardBeforeTheStop())));
        ASSERT_TRUE(c.waitFor("dritte"));
        std::vector<std::string> got(reading.size());
        for (std::size_t i = 0; i < reading.size(); ++i) got[i] = httpReadSome(reading[i], 5000, "dritte");

        const auto stopped = std::chrono::steady_clock::now();
        c.signal(sig);
        EXPECT_EQ(c.wait(10000), 0) << c.err;
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(4));
        expectSavedAtTheStop(s.data, ::strsignal(sig));
        for (std::size_t i = 0; i < reading.size(); ++i) {
            got[i] += httpReadSome(reading[i], 3000);
            // The exit's closing lines follow the last frame, then the stream ends.
            const std::size_t last = got[i].find("dritte");
            EXPECT_NE(last, std::string::npos) << "stream " << i;
            EXPECT_NE(got[i].find("Vesk/Dos/KISS (Dos)", last), std::string::npos)
                << "stream " << i << " did not get the closing lines";
            char byte;
            EXPECT_EQ(::recv(reading[i], &byte, 1, MSG_DONTWAIT), 0) << "stream " << i << " not ended";
        }
        for (int fd : reading) ::close(fd);
        for (int fd : stalled) ::close(fd);
        ::close(conn);
    }
}

// True once the program has installed its handler for the signal (its
// bit in SigCgt of /proc/PID/status).
bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// A busy channel streams into the program (rounds of the sample channel, as
// fast as it reads them); a stop signal, now and then two, comes at a
// random moment once its handlers are in place: in the start-up, in the
// middle of a frame, of a spy file's write, of a mail, or in the exit chain
// itself. The same data directory serves every run, as on a station that
// is stopped and started for months. `extra`: more options for each run;
// `check` looks at each run once it ended.
template <class Check>
void stopAtRandomMoments(Station& s, const std::vector<std::string>& extra, Check check) {
    const std::string fifo = s.temp.file("channel.kiss");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes stream;
    for (int round = 0; round < 4; ++round)
        sampleRound(round, [&](const Bytes& p) { ax25::append(stream, ax25::kissFrame(p)); });

    std::mt19937 random(20241231);
    const int runs = quickOrLong(6, 200);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        s.temp.write("data/Vesk.Ini", Stores);  // no comment lines: the exit chain adds them
        const int channel = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(channel, 0);
        ::fcntl(channel, F_SETFL, O_NONBLOCK);
        std::vector<std::string> args = {"--file", fifo, "--plain", "--dir", s.data};
        args.insert(args.end(), extra.begin(), extra.end());
        Child c(args, s.options());
        ASSERT_TRUE(tmuxtest::pollUntil([&] { return catches(c.pid(), SIGTERM); }, 10000, 1));

        const int waitMs = std::uniform_int_distribution<int>(0, 400)(random);
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::size_t at = 0;
        while (std::chrono::steady_clock::now() < stopAt) {
            const ssize_t n =
                ::write(channel, stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
            if (n > 0) at = (at + static_cast<std::size_t>(n)) % stream.size();
            c.waitFor("\x01", 1);  // reads its output meanwhile
        }
        const int sig = signals[run % 3];
        c.signal(sig);
        if (run % 4 == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(run % 20));
            c.signal(signals[(run + 1) % 3]);
        }
        EXPECT_EQ(c.wait(20000), 0) << "signal " << sig << " after " << waitMs << " ms\n" << c.err;
        ::close(channel);

        // Written whole at the exit once the program had started; as it was
        // when the stop came before anything was started.
        const std::string ini = s.temp.read("data/Vesk.Ini");
        const bool written = ini.rfind(";-) Vesk.Ini", 0) == 0;
        if (c.out.find("Vesk/Dos/KISS (Dos)") != std::string::npos) {
            EXPECT_TRUE(written) << ini;
        }
        if (written) {
            for (const SettingsKeyRow& row : SettingsKeyTable) {
                EXPECT_NE(ini.find("\r\n" + row.name.str() + "="), std::string::npos)
                    << "Vesk.Ini cut short:\n"
                    << ini;
            }
        } else {
            EXPECT_EQ(ini, Stores);
        }
        for (const std::string& p : storecheck::storeProblems(s.data)) ADD_FAILURE() << p;
        check(c);
    }
}

TEST(StopSignals, AtRandomMomentsOfABusyChannelTheExitChainLeavesEverythingWhole) {
    Station s;
    stopAtRandomMoments(s, {}, [](const Child&) {});
}

// With the frame database and MQTT at QoS 1 on: the frames waiting in
// their queues at the stop are written and published before the end (none
// is left over), and the database, used by every run, passes its check.
TEST(StopSignals, AtRandomMomentsWithTheDatabaseAndMqttWhatWaitsIsWrittenAndPublished) {
    REQUIRE_OR_SKIP(haveTool("sqlite3") && haveTool("mosquitto"),
                    "the sqlite3 shell and mosquitto (packages sqlite3, mosquitto)");
    Station s;
    MqttBroker broker(s.temp.path());
    ASSERT_TRUE(broker.start());
    const std::string db = s.temp.file("frames.db");
    long before = 0;
    stopAtRandomMoments(
        s,
        // The runs' clock is fixed in 2024: the frames are kept whatever their age.
        {"--db", db, "--db-days", "0", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port) + "/vk",
         "--station", "STOP", "--mqtt-qos", "1"},
        [&](const Child& c) {
            EXPECT_EQ(c.err.find("nicht geschrieben"), std::string::npos) << c.err;
            EXPECT_EQ(c.err.find("nicht gesendet"), std::string::npos) << c.err;
            EXPECT_EQ(shell("sqlite3 '" + db + "' 'PRAGMA integrity_check'").output, "ok\n");
            const long rows = std::strtol(
                shell("sqlite3 '" + db + "' 'SELECT count(*) FROM frames'").output.c_str(), nullptr, 10);
            EXPECT_GE(rows, before);
            before = rows;
        });
    EXPECT_GT(before, 0);
}

}  // namespace
