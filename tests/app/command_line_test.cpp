#include "app/command_line.h"
#include "config/settings.h"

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
        {{"-c1", "-b9600"},
         " Benutzt: Schnittstelle Com1: mit 9600 Baud, N,8,1",
         " Aufruf: Veskterm -C1 -B9600 -P$03F8"},
        {{"-P$3E8", "-C2"},
         " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1",
         " Aufruf: Veskterm -C2 -B4800 -P$03E8"},
        {{"-C3", "-C4"},
         " Benutzt: Schnittstelle Com4: mit 4800 Baud, N,8,1",
         " Aufruf: Veskterm -C4 -B4800 -P$02E8"},
        {{"-p$2f8", "-c3"},
         " Benutzt: Schnittstelle Com3: mit 4800 Baud, N,8,1",
         " Aufruf: Veskterm -C3 -B4800 -P$02F8"},
        {{"-P1016"},
         " Benutzt: Schnittstelle Com2: mit 4800 Baud, N,8,1",
         " Aufruf: Veskterm -C2 -B4800 -P$03F8"},
        {{"-X9", "word", "-B19200"},
         " Benutzt: Schnittstelle Com2: mit 19200 Baud, N,8,1",
         " Aufruf: Veskterm -C2 -B19200 -P$02F8"},
        {{"-Cfoo"},
         " Benutzt: Schnittstelle Com0: mit 4800 Baud, N,8,1",
         " Aufruf: Veskterm -C0 -B4800 -P$0000"},
        {{"-C65537"},
         " Benutzt: Schnittstelle Com1: mit 4800 Baud, N,8,1",
         " Aufruf: Veskterm -C1 -B4800 -P$03F8"},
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
    EXPECT_EQ(cl.run.link, LinkKind::ComPort);
    EXPECT_EQ(cl.run.linkTarget, "/dev/ttyS0");
    EXPECT_EQ(cl.linkParameters.baudRate, 9600);
    for (auto [arg, device] : std::vector<std::pair<std::string, std::string>>{{"-P$3F8", "/dev/ttyS0"},
                                                                               {"-P$2F8", "/dev/ttyS1"},
                                                                               {"-P$3E8", "/dev/ttyS2"},
                                                                               {"-P$2E8", "/dev/ttyS3"}}) {
        CommandLine c;
        ASSERT_EQ(parseCommandLine({arg}, c).exitCode, 0) << arg;
        EXPECT_EQ(c.run.linkTarget, device);
    }
}

TEST(CommandLine, OurOptions) {
    CommandLine cl;
    ASSERT_EQ(parseCommandLine({"--tcp", "localhost:8001", "--plain", "--dir=data", "-B9600", "--tnc-setup",
                                "--kiss-port", "3"},
                               cl)
                  .exitCode,
              0);
    EXPECT_EQ(cl.run.link, LinkKind::Tcp);
    EXPECT_EQ(cl.run.linkTarget, "localhost:8001");
    EXPECT_TRUE(cl.run.plain);
    EXPECT_EQ(cl.run.dir, "data");
    EXPECT_EQ(cl.run.kissPort, 3);
    EXPECT_EQ(cl.linkParameters.baudRate, 9600);
    EXPECT_TRUE(sendsTncSetup(cl.run, false));

    // The value of our option is not read as -C/-B/-P; -C7 is only reported
    // when another link is chosen.
    CommandLine f;
    ASSERT_EQ(parseCommandLine({"--file", "-Bx.kiss", "-C7", "--kiss-port=15"}, f).exitCode, 0);
    EXPECT_EQ(f.run.linkTarget, "-Bx.kiss");
    EXPECT_EQ(f.run.kissPort, 15);
    EXPECT_EQ(f.run.plain, false);
    EXPECT_EQ(f.linkParameters.baudRate, 4800);
    EXPECT_EQ(f.linkParameters.comNumber, 7);
    EXPECT_EQ(f.linkParameters.portAddress, 0);

    CommandLine d;
    ASSERT_EQ(parseCommandLine({"--tcp", "[::1]:8001"}, d).exitCode, 0);
    EXPECT_EQ(d.run.kissPort, 0);
    EXPECT_EQ(d.run.dir, ".");
    EXPECT_EQ(d.run.partialFiles, 1000);
    EXPECT_EQ(d.run.partialMb, 64);

    CommandLine b;
    ASSERT_EQ(parseCommandLine({"--file", "x", "--partial-files", "0", "--partial-mb=999999999"}, b).exitCode,
              0);
    EXPECT_EQ(b.run.partialFiles, 0);
    EXPECT_EQ(b.run.partialMb, 999999999);
}

// The searches of one run: mode and expression as the keys would set them,
// the expression turned from the terminal's UTF-8 into code page 437; the
// later of two same options wins.
TEST(CommandLine, SearchesAndStoringNothingForOneRun) {
    CommandLine cl;
    ASSERT_EQ(parseCommandLine({"--search-data", "Grüße", "--hide-header=fm DB0", "--hide-header", "░DL1",
                                "--no-store", "--file", "x"},
                               cl)
                  .exitCode,
              0);
    EXPECT_EQ(cl.run.dataSearch.mode, SearchMode::Include);
    EXPECT_EQ(cl.run.dataSearch.expression, Str255("Gr\x81\xE1"
                                                   "e"));
    EXPECT_EQ(cl.run.headerSearch.mode, SearchMode::Exclude);
    EXPECT_EQ(cl.run.headerSearch.expression, Str255("\xB0"
                                                     "DL1"));
    EXPECT_TRUE(cl.run.noStore);

    CommandLine none;
    ASSERT_EQ(parseCommandLine({"--hide-data", std::string(255, 'x'), "--file", "x"}, none).exitCode, 0);
    EXPECT_EQ(none.run.dataSearch.expression.size(), 255u);
    EXPECT_EQ(none.run.headerSearch.mode, SearchMode::Off);
    EXPECT_FALSE(none.run.noStore);
}

TEST(CommandLine, TncSetupGoesOnlyToRealSerialDevicesByDefault) {
    struct Case {
        std::vector<std::string> args;
        bool pty, sends;
    };
    for (const Case& c : std::vector<Case>{{{}, false, true},
                                           {{"--no-tnc-setup"}, false, false},
                                           {{"--device", "/dev/ttyUSB0"}, false, true},
                                           {{"--device", "/dev/ttyUSB0", "--no-tnc-setup"}, false, false},
                                           {{"--device", "/tmp/kisstnc"}, true, false},
                                           {{"--device", "/tmp/kisstnc", "--tnc-setup"}, true, true},
                                           {{"--device", "/tmp/kisstnc", "--no-tnc-setup"}, true, false},
                                           {{"--tcp", "h:1"}, false, false},
                                           {{"--tcp", "h:1", "--tnc-setup"}, false, true},
                                           {{"--tcp", "h:1", "--tnc-setup", "--no-tnc-setup"}, false, false},
                                           {{"--file", "x", "--tnc-setup"}, false, false}}) {
        CommandLine cl;
        ASSERT_EQ(parseCommandLine(c.args, cl).exitCode, 0);
        EXPECT_EQ(sendsTncSetup(cl.run, c.pty), c.sends) << c.args.size() << " pty " << c.pty;
    }
}

TEST(CommandLine, Refusals) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--pcap"},
        {"--pcap", "x.pcap", "--file", "y"},
        {"--write-pcap"},
        {"--write-pcap", "-", "--file", "y"},
        {"--charset", "koi8-r", "--file", "x"},
        {"--charset"},
        {"--format", "xml", "--file", "x"},
        {"--format"},
        {"--timestamps", "--file", "x"},
        {"--timestamps", "--format", "json", "--file", "x"},
        {"--aprs=1", "--file", "x"},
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
        {"--tcp", "localhost"},
        {"--tcp", "localhost:"},
        {"--tcp", ":8001"},
        {"--tcp", "localhost:0"},
        {"--tcp", "localhost:65536"},
        {"--tcp", "localhost:99999"},
        {"--tcp", "localhost:8001x"},
        {"--tcp", "localhost:kiss"},
        {"--tcp", "localhost:-1"},
        {"--tcp", "[::1]8001"},
        {"--kiss-port", "16", "--file", "x"},
        {"--kiss-port", "-1", "--file", "x"},
        {"--kiss-port", "x", "--file", "x"},
        {"--kiss-port=", "--file", "x"},
        {"--kiss-port"},
        {"--no-store=yes"},
        // Both forms for one search; no expression; a character code page
        // 437 lacks, or no UTF-8; longer than a search expression holds.
        {"--search-header", "DB0", "--hide-header", "DL1"},
        {"--hide-data", "x", "--search-data=y"},
        {"--search-data"},
        {"--hide-header="},
        {"--search-data", "5 \u20AC"},
        {"--hide-data", "M\xE4rz"},
        {"--search-header", std::string(256, 'x')},
        {"--partial-files", "-1", "--file", "x"},
        {"--partial-files", "1e3", "--file", "x"},
        {"--partial-files=", "--file", "x"},
        {"--partial-mb", "1000000000", "--file", "x"},
        {"--partial-mb"},
    };
    for (const auto& args : bad) {
        CommandLine cl;
        CommandLineResult r = parseCommandLine(args, cl);
        EXPECT_EQ(r.exitCode, 64) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(r.message.find('\n'), std::string::npos);
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-B115200", "-B2", "--file", "x"},
             {"--tcp", "localhost:1"},
             {"--tcp", "localhost:65535"},
             {"--kiss-port", "0", "--file", "x"},
             {"--pcap", "x.pcap", "--write-pcap", "y.pcap", "--charset", "UTF8", "--aprs"},
             {"--format", "tnc2", "--timestamps", "--file", "x"},
             {"--format=json", "--file", "x"}}) {
        CommandLine ok;
        EXPECT_EQ(parseCommandLine(args, ok).exitCode, 0) << args[1];
    }
    // -h, -H and -help, which the classic reading ignores, ask for the help.
    for (const char* asked : {"--help", "-h", "-H", "-help", "-HELP"}) {
        CommandLine help;
        CommandLineResult r = parseCommandLine({asked, "-B0"}, help);
        EXPECT_EQ(r.exitCode, 0) << asked;
        EXPECT_TRUE(help.help) << asked;
        EXPECT_TRUE(r.notes.empty()) << asked;
    }
    CommandLine port;
    CommandLineResult r = parseCommandLine({"--tcp", "modem:99999"}, port);
    EXPECT_NE(r.message.find("modem:99999"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("1 to 65535"), std::string::npos) << r.message;
}

TEST(CommandLine, SingleDashFormsOfOurOptionsKeepTheClassicReadingAndAreNamed) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> notes;
        uint16_t comNumber, portAddress;
    };
    const std::vector<Case> cases = {
        {{"-tcp", "localhost:8001"}, 0, {"-tcp: did you mean --tcp?"}, 2, 0x2F8},
        {{"-version"}, 0, {"-version: did you mean --version?"}, 2, 0x2F8},
        {{"-device", "/dev/ttyUSB0", "-FILE", "x"},
         0,
         {"-device: did you mean --device?", "-FILE: did you mean --file?"},
         2,
         0x2F8},
        {{"-dir=/tmp", "-no-tnc-setup"},
         0,
         {"-dir: did you mean --dir?", "-no-tnc-setup: did you mean --no-tnc-setup?"},
         2,
         0x2F8},
        // Read as -P by the first letter: the port address 0 is taken from the COM number.
        {{"-P$3E8", "-plain"}, 0, {"-plain: did you mean --plain?"}, 2, 0x2F8},
        {{"-c1", "-pcap", "x.pcap"}, 0, {"-pcap: did you mean --pcap?"}, 1, 0x3F8},
        // Read as -C: COM 0, which names no serial port.
        {{"-charset", "utf8"}, 64, {"-charset: did you mean --charset?"}, 0, 0},
        {{"-charset", "--file", "x"}, 0, {"-charset: did you mean --charset?"}, 0, 0},
        {{"-kiss-port", "2"}, 0, {"-kiss-port: did you mean --kiss-port?"}, 2, 0x2F8},
        {{"-C1", "-x", "-tcpx", "-hh", "word"}, 0, {}, 1, 0x3F8},
    };
    for (const Case& c : cases) {
        CommandLine cl;
        CommandLineResult r = parseCommandLine(c.args, cl);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
        EXPECT_EQ(r.notes, c.notes) << c.args[0];
        EXPECT_FALSE(cl.help);
        EXPECT_FALSE(cl.version);
        EXPECT_FALSE(cl.run.plain);
        EXPECT_EQ(cl.run.kissPort, 0);
        EXPECT_EQ(cl.run.dir, ".");
        if (c.exitCode == 0) {
            EXPECT_EQ(cl.linkParameters.comNumber, c.comNumber) << c.args[0];
            EXPECT_EQ(cl.linkParameters.portAddress, c.portAddress) << c.args[0];
        }
    }
}

TEST(CommandLine, ConnectionLineNamesTheRealLink) {
    struct Case {
        std::vector<std::string> args;
        bool pty, paced;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{}, false, false, " Verbindung: /dev/ttyS1 mit 4800 Baud, KISS-Port 0"},
        {{"-c1", "-b9600"}, false, false, " Verbindung: /dev/ttyS0 mit 9600 Baud, KISS-Port 0"},
        {{"--device", "/dev/ttyUSB0", "-B19200", "--kiss-port", "2"},
         false,
         false,
         " Verbindung: /dev/ttyUSB0 mit 19200 Baud, KISS-Port 2"},
        // The speed the line is set to: 115200 / 115 is 1001.7 baud, the
        // nearest standard speed 1200.
        {{"--device", "/dev/ttyUSB0", "-B1000"},
         false,
         false,
         " Verbindung: /dev/ttyUSB0 mit 1200 Baud, KISS-Port 0"},
        {{"--device", "/tmp/kisstnc", "-B9600"},
         true,
         false,
         " Verbindung: /tmp/kisstnc (pty) mit 9600 Baud, KISS-Port 0"},
        {{"--tcp", "localhost:8001", "--kiss-port", "1"},
         false,
         false,
         " Verbindung: KISS-TCP localhost:8001, KISS-Port 1"},
        {{"--file", "capture.kiss", "-B9600"}, false, false, " Verbindung: Datei capture.kiss, KISS-Port 0"},
        {{"--file", "capture.kiss", "-B1000"},
         false,
         true,
         " Verbindung: Datei capture.kiss, abgespielt mit 1000 Baud, KISS-Port 0"},
        {{"--file", "-"}, false, false, " Verbindung: Standardeingabe, KISS-Port 0"},
    };
    for (const Case& c : cases) {
        CommandLine cl;
        ASSERT_EQ(parseCommandLine(c.args, cl).exitCode, 0);
        Str255 line = connectionLine(cl.run, cl.linkParameters, c.pty, c.paced);
        EXPECT_EQ(line.view(), c.line);

        // On the screen: after the two report lines, as the third.
        TextScreen screen(25);
        writeLinkReport(screen, cl.linkParameters, line);
        std::string third = screen.windowRowText(Window::Traffic, 3);
        while (!third.empty() && third.back() == ' ') third.pop_back();
        EXPECT_EQ(third, c.line);
        EXPECT_EQ(screen.windowRowText(Window::Traffic, 1).rfind(" Benutzt: Schnittstelle Com", 0), 0u);
        EXPECT_EQ(screen.row(), 4);
    }
}

TEST(CommandLine, ALinkThatFailsOnTheDefaultPortSaysHowToChooseAnother) {
    CommandLine def;
    ASSERT_EQ(parseCommandLine({}, def).exitCode, 0);
    std::string text = linkFailureText(def, "/dev/ttyS1: No such file or directory");
    EXPECT_EQ(text.rfind("/dev/ttyS1: No such file or directory (COM2", 0), 0u) << text;
    for (const char* option : {"--device", "--tcp", "--file", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option << ": " << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);

    CommandLine device;
    ASSERT_EQ(parseCommandLine({"--device", "/dev/ttyUSB0"}, device).exitCode, 0);
    EXPECT_EQ(linkFailureText(device, "/dev/ttyUSB0: No such file or directory"),
              "/dev/ttyUSB0: No such file or directory");
}

}  // namespace

TEST(CommandLine, DatabaseAndMqttOptionsAreReadOrRefusedWith64) {
    struct Case {
        std::vector<std::string> args;
        const char* refused;  // a piece of the line for standard error; null: taken
    };
    const std::vector<Case> cases = {
        {{"--db", "frames.db", "--db-days", "0"}, nullptr},
        {{"--db-days", "7"}, "--db-days goes with --db"},
        {{"--db", "f.db", "--db-days", "-1"}, "a number of days 0 to 100000"},
        {{"--mqtt", "mqtt://broker/aprs/de", "--station", "DB0XYZ"}, nullptr},
        {{"--mqtt", "mqtts://op@[::1]:8883/p", "--station", "S", "--mqtt-ca", "ca.pem", "--mqtt-qos", "1"},
         nullptr},
        {{"--mqtt", "mqtt://op:secret@broker/p", "--station", "S"}, "VESKTERM_MQTT_PASSWORD"},
        {{"--mqtt", "mqtt://broker/a/+/b", "--station", "S"}, "'+' and '#'"},
        {{"--mqtt", "mqtt://broker/a/#", "--station", "S"}, "'+' and '#'"},
        {{"--mqtt", "mqtt://broker/a//b", "--station", "S"}, "an empty topic level"},
        {{"--mqtt", "mqtt://broker/", "--station", "S"}, "empty"},
        {{"--mqtt", "mqtt://broker", "--station", "S"}, "no topic prefix"},
        {{"--mqtt", "http://broker/p", "--station", "S"}, "expected mqtt://"},
        {{"--mqtt", "mqtt://broker:99999/p", "--station", "S"}, "a port 1 to 65535"},
        {{"--mqtt", "mqtt://broker/p", "--station", "A/B"}, "one topic level"},
        {{"--mqtt", "mqtt://broker/p", "--station", "A+"}, "'+' and '#'"},
        {{"--mqtt", "mqtt://broker/p", "--station", ""}, "empty"},
        {{"--station", "S"}, "--station goes with --mqtt"},
        {{"--mqtt", "mqtt://broker/p", "--station", "S", "--mqtt-qos", "2"}, "0 or 1"},
        {{"--mqtt", "mqtt://broker/p", "--station", "S", "--mqtt-ca", "ca.pem"}, "goes with an mqtts://"},
        {{"--mqtt", "mqtt://broker/p", "--station", "S", "--mqtt-password-file", "pw"}, "needs a user name"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--file", "x.kiss"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandLine cl;
        const CommandLineResult r = parseCommandLine(args, cl);
        SCOPED_TRACE(args.back());
        if (!c.refused) {
            EXPECT_EQ(r.exitCode, 0) << r.message;
            continue;
        }
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_NE(r.message.find(c.refused), std::string::npos) << r.message;
    }
    CommandLine cl;
    ASSERT_EQ(parseCommandLine({"--file", "x", "--mqtt", "mqtts://op@[::1]:8884/a/b", "--station", "S"}, cl)
                  .exitCode,
              0);
    EXPECT_TRUE(cl.run.mqtt.tls);
    EXPECT_EQ(cl.run.mqtt.host, "::1");
    EXPECT_EQ(cl.run.mqtt.brokerPort(), 8884);
    EXPECT_EQ(cl.run.mqtt.user, "op");
    EXPECT_EQ(cl.run.mqtt.prefix, "a/b");
}
