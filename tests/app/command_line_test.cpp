#include "app/command_line.h"

#include <gtest/gtest.h>

#include "platform/text_screen.h"

namespace {

std::vector<std::string> reportLines(const LinkParameters& p) {
    TextScreen screen(25);
    writeLinkReport(screen, p);
    std::vector<std::string> out;
    for (int row = 1; row <= 2; ++row) {
        std::string t = screen.windowRowText(Window::Traffic, row);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        out.push_back(t);
    }
    EXPECT_EQ(screen.row(), 3);  // both lines ended
    return out;
}

struct ReportCase {
    std::vector<std::string> args;
    std::string used, call;
};

TEST(CommandLine, ReportLinesFollowTheParameters) {
    const std::vector<ReportCase> cases = {
        {{}, " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C2 -B4800 -P$02F8"},
        {{"-c1", "-b9600"}, " Benutzt: Schnittstelle Com1: mit 9600 Baud, N,8,1", " Aufruf: Veskterm -C1 -B9600 -P$03F8"},
        {{"-P$3E8", "-C2"}, " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C2 -B4800 -P$03E8"},
        {{"-C3", "-C4"}, " Benutzt: Schnittstelle Com4: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C4 -B4800 -P$02E8"},
        {{"-p$2f8", "-c3"}, " Benutzt: Schnittstelle Com3: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C3 -B4800 -P$02F8"},
        {{"-P1016"}, " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C2 -B4800 -P$03F8"},
        {{"-X9", "word", "-B19200"}, " Benutzt: Schnittstelle Com2: mit 19200 Baud, N,8,1",
         " Aufruf: Veskterm -C2 -B19200 -P$02F8"},
        {{"-Cfoo"}, " Benutzt: Schnittstelle Com0: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C0 -B4800 -P$0000"},
        {{"-C65537"}, " Benutzt: Schnittstelle Com1: mit 4800 Baud, N,8,1", " Aufruf: Veskterm -C1 -B4800 -P$03F8"},
    };
    for (const ReportCase& c : cases) {
        std::vector<std::string> lines = reportLines(readLinkParameters(c.args));
        EXPECT_EQ(lines[0], c.used) << c.args.size();
        EXPECT_EQ(lines[1], c.call);
    }
}

TEST(CommandLine, ComPortsAndAddressesMapToSerialDevices) {
    CommandLine cl;
    ASSERT_EQ(parseCommandLine({"-c1", "-b9600"}, cl).exitCode, 0);
    EXPECT_EQ(cl.link, LinkKind::ComPort);
    EXPECT_EQ(cl.linkTarget, "/dev/ttyS0");
    EXPECT_EQ(cl.linkParameters.baudRate, 9600);
    for (auto [arg, device] : std::vector<std::pair<std::string, std::string>>{
             {"-P$3F8", "/dev/ttyS0"}, {"-P$2F8", "/dev/ttyS1"}, {"-P$3E8", "/dev/ttyS2"}, {"-P$2E8", "/dev/ttyS3"}}) {
        CommandLine c;
        ASSERT_EQ(parseCommandLine({arg}, c).exitCode, 0) << arg;
        EXPECT_EQ(c.linkTarget, device);
    }
}

TEST(CommandLine, OurOptions) {
    CommandLine cl;
    ASSERT_EQ(parseCommandLine({"--tcp", "localhost:8001", "--plain", "--dir=data", "-B9600", "--tnc-setup"}, cl).exitCode, 0);
    EXPECT_EQ(cl.link, LinkKind::Tcp);
    EXPECT_EQ(cl.linkTarget, "localhost:8001");
    EXPECT_TRUE(cl.plain);
    EXPECT_EQ(cl.dir, "data");
    EXPECT_EQ(cl.linkParameters.baudRate, 9600);
    EXPECT_TRUE(sendsTncSetup(cl));

    // The value of our option is not read as -C/-B/-P; -C7 is only reported
    // when another link is chosen.
    CommandLine f;
    ASSERT_EQ(parseCommandLine({"--file", "-Bx.kiss", "-C7"}, f).exitCode, 0);
    EXPECT_EQ(f.linkTarget, "-Bx.kiss");
    EXPECT_EQ(f.linkParameters.baudRate, 4800);
    EXPECT_EQ(f.linkParameters.comNumber, 7);
    EXPECT_EQ(f.linkParameters.portAddress, 0);
}

TEST(CommandLine, TncSetupDefaults) {
    struct Case {
        std::vector<std::string> args;
        bool sends;
    };
    for (const Case& c : std::vector<Case>{{{}, true},
                                           {{"--no-tnc-setup"}, false},
                                           {{"--device", "/dev/ttyUSB0"}, true},
                                           {{"--device", "/dev/ttyUSB0", "--no-tnc-setup"}, false},
                                           {{"--tcp", "h:1"}, false},
                                           {{"--tcp", "h:1", "--tnc-setup"}, true},
                                           {{"--tcp", "h:1", "--tnc-setup", "--no-tnc-setup"}, false},
                                           {{"--file", "x", "--tnc-setup"}, false}}) {
        CommandLine cl;
        ASSERT_EQ(parseCommandLine(c.args, cl).exitCode, 0);
        EXPECT_EQ(sendsTncSetup(cl), c.sends) << c.args.size();
    }
}

TEST(CommandLine, Refusals) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--pcap", "x.pcap"},
        {"--write-pcap", "x.pcap"},
        {"--device"},
        {"--tcp", "a:1", "--file", "x"},
        {"--plain=yes"},
        {"-B0", "--file", "x"},
        {"-Bfast", "--file", "x"},
        {"-B-9600", "--file", "x"},
        {"-B115201", "--file", "x"},
        {"-B1", "--file", "x"},
        {"-C5"},
        {"-C0"},
        {"-P$300"},
        {"-P$3F9", "-C1"},
    };
    for (const auto& args : bad) {
        CommandLine cl;
        CommandLineResult r = parseCommandLine(args, cl);
        EXPECT_EQ(r.exitCode, 64) << args[0];
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(r.message.find('\n'), std::string::npos);
    }
    CommandLine ok;
    EXPECT_EQ(parseCommandLine({"-B115200", "-B2", "--file", "x"}, ok).exitCode, 0);
    CommandLine help;
    EXPECT_EQ(parseCommandLine({"--help", "-B0"}, help).exitCode, 0);
    EXPECT_TRUE(help.help);
}

}  // namespace
