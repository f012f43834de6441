// The web view's options as the command line reads them: where it listens,
// the QTH, the radios' bit rates and the tile server, and the rule that
// they come with --http.
#include "serve/web_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "serve/host_check.h"

namespace {

CommandLineResult parse(std::vector<std::string> args, CommandLine& cl) {
    args.insert(args.begin(), {"--file", "x.kiss"});
    return parseCommandLine(args, cl);
}

TEST(WebOptions, TheListeningAddressOfHttp) {
    struct Case {
        const char* value;
        const char* address;  // nullptr: refused
        uint16_t port;
    };
    const Case cases[] = {
        {"8080", "127.0.0.1", 8080},
        {"0", "127.0.0.1", 0},
        {"0.0.0.0:8080", "0.0.0.0", 8080},
        {"[::]:8080", "::", 8080},
        {"[::1]:65535", "::1", 65535},
        {"station.local:80", "station.local", 80},
        {"65536", nullptr, 0},
        {"-1", nullptr, 0},
        {"", nullptr, 0},
        {"80a", nullptr, 0},
        {":8080", nullptr, 0},
        {"[::1:80", nullptr, 0},
        {"[zz]:80", nullptr, 0},
        {"::1:80", nullptr, 0},
        {"a b:80", nullptr, 0},
        {"0.0.0.0:", nullptr, 0},
    };
    for (const Case& c : cases) {
        WebOptions web;
        const std::string why = readHttpOption(c.value, web);
        if (!c.address) {
            EXPECT_NE(why, "") << c.value;
            EXPECT_FALSE(web.enabled) << c.value;
            continue;
        }
        EXPECT_EQ(why, "") << c.value;
        EXPECT_TRUE(web.enabled);
        EXPECT_EQ(web.address, c.address) << c.value;
        EXPECT_EQ(web.port, c.port) << c.value;
    }
    for (const char* loopback : {"127.0.0.1", "127.8.9.10", "::1", "localhost"})
        EXPECT_TRUE(isLoopbackAddress(loopback)) << loopback;
    for (const char* other : {"0.0.0.0", "::", "192.168.1.5", "station.local"})
        EXPECT_FALSE(isLoopbackAddress(other)) << other;
}

TEST(WebOptions, QthAirBaudAndTiles) {
    WebOptions web;
    EXPECT_EQ(readQthOption("52.52,-13.4", web), "");
    EXPECT_TRUE(web.qthGiven);
    EXPECT_DOUBLE_EQ(web.qthLatitude, 52.52);
    EXPECT_DOUBLE_EQ(web.qthLongitude, -13.4);
    for (const char* bad : {"52.52", "91,0", "0,181", "52,13,1", "x,y", "52.5.1,13", ",13", "1e3,0", "nan,0"})
        EXPECT_NE(readQthOption(bad, web), "") << bad;

    std::array<bool, KissPorts> given{};
    EXPECT_EQ(readAirBaudOption("1:9600", web, given), "");
    EXPECT_EQ(readAirBaudOption("300", web, given), "");  // every port not given its own
    EXPECT_EQ(web.airBaud[0], 300u);
    EXPECT_EQ(web.airBaud[1], 9600u);
    EXPECT_EQ(web.airBaud[15], 300u);
    for (const char* bad : {"0", "16:1200", "1:0", "1200baud", "", ":1200", "1:", "2000000"})
        EXPECT_NE(readAirBaudOption(bad, web, given), "") << bad;

    EXPECT_EQ(readMapTilesOption("https://tile.openstreetmap.org/{z}/{x}/{y}.png", web), "");
    EXPECT_EQ(tileOrigin(web.mapTiles), "https://tile.openstreetmap.org");
    EXPECT_EQ(tileOrigin("http://{s}.tiles.example:8443/a/{z}/{x}/{y}.png"), "http://*.tiles.example:8443");
    for (const char* bad :
         {"ftp://x/{z}/{x}/{y}", "https://x/{z}/{x}.png", "https:///{z}/{x}/{y}", "https://a\"b/{z}/{x}/{y}",
          "https://x/{z}/{x}/{y} .png", "https://x y/{z}/{x}/{y}", "https://x;script-src */{z}/{x}/{y}",
          "javascript:alert(1)//{z}{x}{y}"})
        EXPECT_NE(readMapTilesOption(bad, web), "") << bad;
}

TEST(WebOptions, TheWebViewsOptionsComeWithHttpAndAreReadOnTheCommandLine) {
    {
        CommandLine cl;
        const CommandLineResult r =
            parse({"--http", "0.0.0.0:8080", "--http-host", "proxy.example", "--http-host=other.example",
                   "--qth", "52,13", "--air-baud", "9600", "--map-tiles", "https://t.example/{z}/{x}/{y}.png",
                   "--map-attribution", "(c) T"},
                  cl);
        ASSERT_EQ(r.exitCode, 0) << r.message;
        const WebOptions& w = cl.run.web;
        EXPECT_TRUE(w.enabled);
        EXPECT_EQ(w.address, "0.0.0.0");
        EXPECT_EQ(w.hosts, (std::vector<std::string>{"proxy.example", "other.example"}));
        EXPECT_EQ(w.airBaud[3], 9600u);
        EXPECT_EQ(w.mapAttribution, "(c) T");
    }
    struct Refused {
        std::vector<std::string> args;
        const char* line;
    };
    const Refused refused[] = {
        {{"--qth", "52,13"}, "--qth goes with --http"},
        {{"--air-baud", "9600"}, "--air-baud goes with --http"},
        {{"--http-host", "x.example"}, "--http-host goes with --http"},
        {{"--http", "8080", "--map-attribution", "x"}, "--map-attribution goes with --map-tiles"},
        {{"--http", "8080", "--http-host", "bad/name"},
         "--http-host bad/name: a host name (letters, digits, '-' and '.')"},
        {{"--http"}, "--http needs [ADDR:]PORT"},
        {{"--http", "99999"}, "--http 99999: expected [ADDR:]PORT with a port 0 to 65535"},
    };
    for (const Refused& r : refused) {
        CommandLine cl;
        const CommandLineResult result = parse(r.args, cl);
        EXPECT_EQ(result.exitCode, 64) << r.line;
        EXPECT_EQ(result.message, r.line);
    }
    // A single dash is the classic reading, with a note.
    CommandLine cl;
    const CommandLineResult r = parse({"-http"}, cl);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "-http: did you mean --http?");
    EXPECT_FALSE(cl.run.web.enabled);
}

TEST(WebOptions, HostHeadersAreReadToTheirName) {
    struct Case {
        const char* header;
        const char* name;
    };
    const Case cases[] = {
        {"localhost", "localhost"},
        {"LocalHost:8080", "localhost"},
        {"station.local.", "station.local"},
        {"[::1]", "::1"},
        {"[0:0:0::1]:80", "::1"},
        {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1"},
        {"::1", ""},
        {"[::1", ""},
        {"[::1]x", ""},
        {"a/b", ""},
        {"", ""},
        {"a b", ""},
        {"x:1:2", ""},
        {"[zz]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HostCheck::hostName(c.header), c.name) << c.header;
}

}  // namespace
