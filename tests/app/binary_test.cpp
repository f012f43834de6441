// The real program against the links it is made for: a pty on which the test
// plays the TNC, a KISS TCP server on 127.0.0.1, files, FIFOs and pipes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/ax25_builder.h"
#include "support/child_process.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"
#include "support/kiss_server.h"
#include "support/pty.h"
#include "support/requirement.h"
#include "support/tmux_pane.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writing to a program that has just ended must fail the test's write, not
// kill the test with SIGPIPE.
const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

// A UI frame from DL1ABC to CQ with PID F0 and the text, KISS-escaped, in
// the old address form without command/response bits.
// The frame display shows a body with a blank in it as text.
// A text frame on a KISS port (the command byte's high nibble).
Bytes kissFrame(const std::string& text, const Bytes& extra = {}, uint8_t port = 0) {
    ax25::Frame f = ax25::ui("DL1ABC", "CQ", 0xF0, text);
    f.destination.cBit = false;
    ax25::append(f.info, extra);
    return ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(f), false, static_cast<uint8_t>(port << 4)));
}

bool writeBytes(int fd, const Bytes& b) {
    return ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
}

// Reads exactly n bytes (or what came within the time).
Bytes readBytes(int fd, std::size_t n, int timeoutMs) {
    Bytes got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        uint8_t buf[256];
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
        else if (r < 0 && errno == EIO)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no one on the pty's other side yet
        else if (r == 0)
            break;
    }
    return got;
}

std::vector<std::string> files(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename());
    return names;
}

const std::string SioLine = " SIO-Typ 16550A - Der FIFO, der funktioniert";

// The two report lines, our connection line and the UART's line, in this order.
// The end of our connection line in a data directory without a Vesk.Ini,
const std::string DefaultsApply = ", keine Vesk.Ini: Voreinstellungen";
// And with the one an earlier run left.
const std::string SettingsRead = ", Einstellungen aus Vesk.Ini";

std::string reportLines(const std::string& call, const std::string& connection) {
    return call + "\n" + connection + "\n" + SioLine + "\n";
}

TEST(Binary, PlaysTheTncOnAPtyWithTheSetUpOnRequest) {
    TempDir dir;
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    Child c({"--device", pty.slave, "-B9600", "--tnc-setup", "--plain", "--dir", dir.path()});

    EXPECT_EQ(readBytes(pty.master, TncSetupBytes.size(), 10000), TncSetupBytes);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8));

    // Escaped bytes, a lone byte between FENDs and a FESC before an
    // ordinary byte on the way.
    Bytes stream = kissFrame("pty one", {0xC0, 0xDB, 0xC0});
    Bytes junk = {0xC0, 0x41, 0xC0, 0xDB, 0x41};
    stream.insert(stream.end(), junk.begin(), junk.end());
    Bytes second = kissFrame("pty two");
    stream.insert(stream.end(), second.begin(), second.end());
    ASSERT_TRUE(writeBytes(pty.master, stream));
    EXPECT_TRUE(c.waitFor("pty one"));
    EXPECT_TRUE(c.waitFor("pty two"));
    EXPECT_NE(c.out.find(" Benutzt: Schnittstelle Com2: mit 9600 Baud, N,8,1\n" +
                         reportLines(" Aufruf: Veskterm -C2 -B9600 -P$02F8",
                                     " Verbindung: " + pty.slave + " (pty) mit 9600 Baud, KISS-Port 0" +
                                         DefaultsApply)),
              std::string::npos)
        << c.out;

    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
    EXPECT_NE(dir.read("Vesk.Ini").find("Vesk/Dos/KISS 9.11.96 960726"), std::string::npos);
}

// A software modem's pty, named directly or through the symlink the modem
// makes (/tmp/kisstnc), is no hardware TNC: it gets no set-up bytes, which
// the modem would take for a frame to transmit. --no-tnc-setup says the same.
TEST(Binary, APtyGetsNoTncSetupByDefault) {
    TempDir dir;
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    std::string link = dir.file("kisstnc");
    ASSERT_EQ(::symlink(pty.slave.c_str(), link.c_str()), 0);
    struct Case {
        std::string device;
        std::vector<std::string> extra;
    };
    for (const Case& k : std::vector<Case>{{pty.slave, {}}, {link, {}}, {link, {"--no-tnc-setup"}}}) {
        std::vector<std::string> args = {"--device", k.device, "--plain", "--dir", dir.path()};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        // The first run writes the Vesk.Ini the later ones read.
        const std::string settings = dir.exists("Vesk.Ini") ? SettingsRead : DefaultsApply;
        Child c(args);
        ASSERT_TRUE(c.waitFor(SioLine)) << k.device;
        EXPECT_NE(c.out.find(reportLines(
                      " Aufruf: Veskterm -C2 -B4800 -P$02F8",
                      " Verbindung: " + k.device + " (pty) mit 4800 Baud, KISS-Port 0" + settings)),
                  std::string::npos)
            << c.out;
        EXPECT_TRUE(readBytes(pty.master, 1, 500).empty()) << k.device;
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B4800));  // the line is programmed all the same
        ASSERT_TRUE(writeBytes(pty.master, kissFrame("kiss at once")));
        EXPECT_TRUE(c.waitFor("kiss at once"));
        c.signal(SIGTERM);
        EXPECT_EQ(c.wait(), 0);
        EXPECT_EQ(c.err, "");
    }
}

TEST(Binary, ARepluggedSerialDeviceIsProgrammedAndSetUpAgain) {
    TempDir dir;
    auto pty1 = std::make_unique<Pty>();
    std::string link = dir.file("tnc");
    ASSERT_EQ(::symlink(pty1->slave.c_str(), link.c_str()), 0);
    Child c({"--device", link, "-B1200", "--tnc-setup", "--plain", "--dir", dir.path()});
    EXPECT_EQ(readBytes(pty1->master, TncSetupBytes.size(), 10000), TncSetupBytes);

    pty1.reset();  // unplugged
    EXPECT_TRUE(c.waitFor("Verbindung zu " + link + " verloren"));
    Pty pty2;
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pty2.slave.c_str(), link.c_str()), 0);

    EXPECT_EQ(readBytes(pty2.master, TncSetupBytes.size(), 15000), TncSetupBytes);
    EXPECT_TRUE(c.waitFor(link + " ist wieder da"));
    termios t{};
    ASSERT_EQ(::tcgetattr(pty2.master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B1200));
    ASSERT_TRUE(writeBytes(pty2.master, kissFrame("replugged tnc")));
    EXPECT_TRUE(c.waitFor("replugged tnc"));
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
}

TEST(Binary, KissTcpClientSendsNoSetUpAndReconnects) {
    TempDir dir;
    KissServer server;
    ASSERT_NE(server.port, 0);
    std::string where = "127.0.0.1:" + std::to_string(server.port);
    Child c({"--tcp", where, "--kiss-port", "2", "--plain", "--dir", dir.path()});
    int conn = server.accept(10000);
    ASSERT_GE(conn, 0);
    EXPECT_TRUE(c.waitFor("KISS-TCP " + where + " verbunden"));
    EXPECT_TRUE(readBytes(conn, 1, 500).empty());  // a KISS port gets no stray bytes
    ASSERT_TRUE(writeBytes(conn, kissFrame("over tcp", {}, 2)));
    EXPECT_TRUE(c.waitFor("over tcp"));
    EXPECT_NE(c.out.find(reportLines(" Aufruf: Veskterm -C2 -B4800 -P$02F8",
                                     " Verbindung: KISS-TCP " + where + ", KISS-Port 2" + DefaultsApply)),
              std::string::npos)
        << c.out;

    ::close(conn);  // the modem goes away and comes back
    EXPECT_TRUE(c.waitFor("KISS-TCP " + where + ": Verbindung beendet - neuer Versuch in 1 s"));
    conn = server.accept(10000);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(writeBytes(conn, kissFrame("second connection", {}, 2)));
    EXPECT_TRUE(c.waitFor("second connection"));
    ::close(conn);
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
}

TEST(Binary, KissTcpModemDownAtStartIsRetriedWithTheSetUpOnRequest) {
    TempDir dir;
    uint16_t port;
    {
        KissServer probe;  // a port nobody listens on
        port = probe.port;
    }
    std::string where = "127.0.0.1:" + std::to_string(port);
    Child c({"--tcp", where, "--tnc-setup", "--plain", "--dir", dir.path()});
    EXPECT_TRUE(c.waitFor("KISS-TCP " + where + ": Connection refused - neuer Versuch in 1 s"));
    EXPECT_TRUE(c.waitFor(SioLine));  // the start-up was not held up
    KissServer server(port);
    ASSERT_EQ(server.port, port);
    int conn = server.accept(20000);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(readBytes(conn, TncSetupBytes.size(), 5000), TncSetupBytes);
    ASSERT_TRUE(writeBytes(conn, kissFrame("late modem")));
    EXPECT_TRUE(c.waitFor("late modem"));
    ::close(conn);
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 0);
}

TEST(Binary, StopSignalsRunTheExitChainOnce) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        std::string fifo = dir.file("in.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        dir.write("Vesk.Ini", "Binaer=true\r\n");
        Child c({"--file", fifo, "--plain", "--dir", dir.path()});
        ASSERT_TRUE(c.waitFor(SioLine)) << sig;
        c.signal(sig);
        EXPECT_EQ(c.wait(), 0) << sig;
        std::string ini = dir.read("Vesk.Ini");
        EXPECT_NE(ini.find("Vesk/Dos/KISS 9.11.96 960726"), std::string::npos) << sig;
        EXPECT_NE(ini.find("Binaer=true"), std::string::npos) << sig;
        // The closing title block once, after the opening one.
        std::size_t first = c.out.find("Vesk/Dos/KISS (Dos)");
        std::size_t second = c.out.find("Vesk/Dos/KISS (Dos)", first + 1);
        EXPECT_NE(second, std::string::npos);
        EXPECT_EQ(c.out.find("Vesk/Dos/KISS (Dos)", second + 1), std::string::npos);
    }
}

TEST(Binary, FileInputsEndTheProgramInPlain) {
    TempDir dir;
    Bytes stream = kissFrame("from a file");
    Bytes more = kissFrame("last frame");
    stream.insert(stream.end(), more.begin(), more.end());
    dir.write("in.kiss", std::string(stream.begin(), stream.end()));
    {
        Child c({"--file", dir.file("in.kiss"), "-C9", "--plain", "--dir", dir.path()});
        EXPECT_EQ(c.wait(), 0);
        EXPECT_NE(c.out.find("last frame"), std::string::npos);
        EXPECT_NE(c.out.find(reportLines(
                      " Aufruf: Veskterm -C9 -B4800 -P$0000",
                      " Verbindung: Datei " + dir.file("in.kiss") + ", KISS-Port 0" + DefaultsApply)),
                  std::string::npos)
            << c.out;
        EXPECT_TRUE(dir.exists("Vesk.Ini"));
    }
    {
        // Standard input from a pipe: a live link, read as it comes.
        Child::Options o;
        o.stdinPipe = true;
        Child c({"--file", "-", "--plain", "--kiss-port=15", "--dir", dir.path()}, o);
        ASSERT_TRUE(c.waitFor(SioLine));
        EXPECT_NE(c.out.find(reportLines(" Aufruf: Veskterm -C2 -B4800 -P$02F8",
                                         " Verbindung: Standardeingabe, KISS-Port 15" + SettingsRead)),
                  std::string::npos)
            << c.out;
        ASSERT_TRUE(writeBytes(c.stdinFd(), kissFrame("through a pipe", {}, 15)));
        EXPECT_TRUE(c.waitFor("through a pipe"));  // before the pipe is closed
        // The link is idle now, so the frame's replay record is on disk already.
        bool recorded = false;
        for (int i = 0; i < 250 && !recorded; ++i) {
            recorded = dir.read("Veskterm.rpl").find("through a pipe") != std::string::npos;
            if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(recorded);
        c.closeStdin();
        EXPECT_EQ(c.wait(), 0);
    }
}

TEST(Binary, AClosedOutputPipeEndsThroughTheShutdown) {
    TempDir dir;
    std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Child c({"--file", fifo, "--plain", "--dir", dir.path()});
    c.closeStdout();
    int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    Bytes frame = kissFrame("nobody reads this");
    for (int i = 0; i < 200; ++i) {
        if (!writeBytes(writer, frame)) break;
    }
    EXPECT_EQ(c.wait(15000), 0);
    EXPECT_TRUE(dir.exists("Vesk.Ini"));
    ::close(writer);
}

TEST(Binary, AFatalExitRunsTheChainAndKeepsItsCode) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("Veskterm.rpl").c_str(), 0755), 0);  // the replay file cannot be opened
    Child c({"--file", "/dev/null", "--plain", "--dir", dir.path()});
    EXPECT_EQ(c.wait(), 4);
    EXPECT_TRUE(dir.exists("Vesk.Ini"));
    EXPECT_EQ(c.err.rfind("veskterm: ", 0), 0u) << c.err;
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
    // The replay file comes before the title block: the one shown is the
    // closing one, after the message.
    std::size_t message = c.out.find("Veskterm.rpl");
    EXPECT_NE(message, std::string::npos);
    EXPECT_GT(c.out.find("Vesk/Dos/KISS (Dos)"), message);
}

// The program through the shell, standard output and error redirected as
// `redirects` says ("> /dev/full 2> err"), run by `prefix` (another user);
// the exit code.
int runThroughShell(const std::string& prefix, const std::vector<std::string>& args,
                    const std::string& redirects, const std::string& binary = VESK_BINARY) {
    std::string cmd = prefix + tmuxtest::shellQuote(binary);
    for (const std::string& a : args) cmd += " " + tmuxtest::shellQuote(a);
    int status = std::system((cmd + " " + redirects).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Binary, AFailingStandardOutputEndsThroughTheShutdownWithItsReason) {
    TempDir dir;
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        Bytes f = kissFrame("frame " + std::to_string(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    dir.write("in.kiss", std::string(stream.begin(), stream.end()));
    ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0755), 0);
    // A small input, whose lines are written only at the end, and a live
    // one (a FIFO with a writer that goes away), flushed per frame.
    std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& input : {dir.file("in.kiss"), fifo}) {
        ::unlink(dir.file("data/Vesk.Ini").c_str());
        std::thread writer;
        if (input == fifo)
            writer = std::thread([&] {
                int fd = ::open(fifo.c_str(), O_WRONLY);
                if (fd < 0) return;
                writeBytes(fd, stream);
                ::close(fd);
            });
        int code = runThroughShell("", {"--file", input, "--plain", "--dir", dir.file("data")},
                                   "> /dev/full 2> " + tmuxtest::shellQuote(dir.file("err")));
        if (writer.joinable()) writer.join();
        EXPECT_EQ(code, 74) << input;
        EXPECT_EQ(dir.read("err"), "veskterm: standard output: No space left on device\n") << input;
        EXPECT_NE(dir.read("data/Vesk.Ini").find("Vesk/Dos/KISS 9.11.96 960726"), std::string::npos) << input;
    }
    for (const char* option : {"--help", "--version"}) {
        EXPECT_EQ(runThroughShell("", {option}, "> /dev/full 2> " + tmuxtest::shellQuote(dir.file("err"))),
                  74);
        EXPECT_EQ(dir.read("err"), "veskterm: standard output: No space left on device\n") << option;
    }
}

TEST(Binary, ARefusedSerialDeviceNamesTheDialoutGroup) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "needs root to run the program as another user");
    REQUIRE_OR_SKIP(haveTool("setpriv"), "setpriv is not installed (Debian package util-linux)");
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // A copy of the program that the other user can reach wherever the
    // build lies (a checkout below /root is closed to others).
    TempDir bin;
    ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
    const std::string program = bin.file("veskterm");
    std::filesystem::copy_file(VESK_BINARY, program);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ASSERT_EQ(runThroughShell(asNobody, {"--version"}, "> /dev/null 2>&1", program), 0);
    Pty pty;  // the slave belongs to root, mode 0620
    ASSERT_FALSE(pty.slave.empty());
    std::string err = dir.file("err");
    int code = runThroughShell(asNobody, {"--device", pty.slave, "--plain", "--dir", dir.path()},
                               "> /dev/null 2> " + tmuxtest::shellQuote(err), program);
    EXPECT_EQ(code, 69);
    std::string text = dir.read("err");
    EXPECT_EQ(text.rfind("veskterm: " + pty.slave + ": Permission denied (", 0), 0u) << text;
    EXPECT_NE(text.find("dialout"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    ::unlink(err.c_str());
    EXPECT_TRUE(files(dir).empty());
}

TEST(Binary, SingleDashFormsOfOurOptionsAreNamedAndTheRunGoesOn) {
    TempDir dir;
    Bytes f = kissFrame("still read");
    dir.write("in.kiss", std::string(f.begin(), f.end()));
    // -tcp is ignored, -plain read as -P: the port address 0 overrides -P$3E8
    // and is taken from the COM number.
    Child c({"--file", dir.file("in.kiss"), "-P$3E8", "-tcp", "localhost:8001", "-plain", "--plain", "--dir",
             dir.path()});
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(c.err, "veskterm: -tcp: did you mean --tcp?\nveskterm: -plain: did you mean --plain?\n");
    EXPECT_NE(c.out.find("still read"), std::string::npos);
    EXPECT_NE(c.out.find(" Aufruf: Veskterm -C2 -B4800 -P$02F8\n"), std::string::npos) << c.out;
}

struct Refusal {
    std::vector<std::string> args;
    int code;
    std::string names;           // what the line on standard error names
    std::string alsoNames = "";  // and, where it points to two options, the other
};

TEST(Binary, RefusalsTouchNoFile) {
    TempDir dir, inputs;
    std::string d = dir.path();
    const std::string Capture = std::string(VESK_SOURCE_DIR) + "/tests/data/tarpn_live_kiss.pcap";
    // The section header block of a pcapng file, as tshark writes it.
    const std::string pcapng = inputs.file("channel.pcapng");
    inputs.write("channel.pcapng", std::string("\x0A\x0D\x0D\x0A\x1C\0\0\0\x4D\x3C\x2B\x1A", 12));
    const std::vector<Refusal> cases = {
        {{"--bogus", "--dir", d}, 64, "--bogus"},
        {{"--pcap", "x.pcap", "--plain", "--dir", d}, 66, "x.pcap"},
        {{"--pcap", std::string(VESK_SOURCE_DIR) + "/README.md", "--plain", "--dir", d}, 66, "README.md"},
        {{"--format", "xml", "--file", "/dev/null", "--dir", d}, 64, "--format xml"},
        {{"--charset", "koi8", "--file", "/dev/null", "--plain", "--dir", d}, 64, "--charset koi8"},
        {{"-B0", "--file", "/dev/null", "--dir", d}, 64, "-B0"},
        {{"-B200000", "--file", "/dev/null", "--dir", d}, 64, "-B200000"},
        {{"-C7", "--dir", d}, 64, "-C7"},
        {{"-P$300", "--dir", d}, 64, "-P$0300"},
        {{"--tcp", "localhost", "--dir", d}, 64, "localhost"},
        {{"--tcp", "localhost:99999", "--plain", "--dir", d}, 64, "localhost:99999"},
        {{"--tcp", "localhost:kiss", "--plain", "--dir", d}, 64, "localhost:kiss"},
        {{"--kiss-port", "16", "--file", "/dev/null", "--plain", "--dir", d}, 64, "--kiss-port 16"},
        {{"--kiss-port", "two", "--file", "/dev/null", "--plain", "--dir", d}, 64, "--kiss-port two"},
        {{"--file", "/nonexistent/in.kiss", "--plain", "--dir", d}, 66, "/nonexistent/in.kiss"},
        {{"--file", "/dev/null", "--plain", "--dir", d + "/missing"}, 66, "/missing"},
        {{"--device", "/nonexistent/ttyUSB9", "--plain", "--dir", d}, 69, "/nonexistent/ttyUSB9"},
        {{"--device", std::string(VESK_SOURCE_DIR) + "/README.md", "--plain", "--dir", d},
         69,
         "--file",
         "--pcap"},
        {{"--device", Capture, "--plain", "--dir", d}, 69, "--file", "--pcap"},
        // A capture given as a KISS byte stream, pcap and pcapng alike.
        {{"--file", Capture, "--plain", "--dir", d}, 66, "--pcap " + Capture},
        {{"--file", pcapng, "--plain", "--dir", d}, 66, "--pcap " + pcapng},
        {{"--tcp", "host.invalid:8001", "--plain", "--dir", d}, 69, "host.invalid"},
        {{"--search-data", "5 \u20AC", "--file", "/dev/null", "--plain", "--dir", d},
         64,
         "--search-data 5 \u20AC"},
        {{"--file", "/dev/null", "--dir", d}, 64, "--plain"},  // no terminal for the full-screen UI
    };
    for (const Refusal& r : cases) {
        Child c(r.args);
        EXPECT_EQ(c.wait(), r.code) << r.args[0];
        EXPECT_EQ(c.out, "") << r.args[0];
        EXPECT_EQ(c.err.rfind("veskterm: ", 0), 0u) << c.err;
        EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
        EXPECT_NE(c.err.find(r.names), std::string::npos) << c.err;
        EXPECT_NE(c.err.find(r.alsoNames), std::string::npos) << c.err;
        EXPECT_TRUE(files(dir).empty()) << r.args[0];
    }
    for (const char* opt : {"--help", "--version", "-h", "-H", "-help"}) {
        Child c({opt, "--dir", d});
        EXPECT_EQ(c.wait(), 0) << opt;
        EXPECT_EQ(c.err, "") << opt;
        EXPECT_TRUE(files(dir).empty());
        if (std::string(opt) != "--version") {
            EXPECT_NE(c.out.find("--tnc-setup"), std::string::npos);
            EXPECT_NE(c.out.find("--no-tnc-setup"), std::string::npos);
        } else {
            EXPECT_NE(c.out.find("9.11.96"), std::string::npos);
        }
    }
}

}  // namespace
