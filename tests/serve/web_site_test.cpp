// The web view's pages as the server hands them out, from the program's
// own state after frames went through it: what each page shows, that
// received bytes stay text, which requests are refused, and which stored
// files may be read.
#include "serve/web_site.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "serve/web_pages.h"
#include "support/ax25_builder.h"
#include "support/program_output.h"
#include "web_fixture.h"

namespace {

using nlohmann::json;

// --- what the pages show --------------------------------------------------

TEST(WebPages, TheLivePageShowsTheStatusRowsAndTheLinesInTheirColoursAsText) {
    WebProgram p;
    p.send(ax25::ui("DL1ABC", "CQ", 0xF0, "<img src=x onerror=alert(1)><script>alert(2)</script>"));
    p.publish();
    const WebResponse r = p.get("/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    // The status rows of page 1, in the status window's colours.
    EXPECT_NE(r.body.find("<span class=\"f8 b7\">T=Textk\xC3\xB6rper(AN) R=Broadcast RX("),
              std::string::npos);
    EXPECT_NE(r.body.find("A=AX25 zeigen(AN)"), std::string::npos);
    // The display line in Farbe_Header_AX25_Info (light cyan on blue), the
    // body in Farbe_Vesk_Default, its text escaped: no element comes of it.
    EXPECT_NE(r.body.find("<span class=\"f11 b1\">\xE2\x96\x91\xE2\x96\x91"
                          "AX25\xE2\x96\x91"
                          "DL1ABC\xC2\xBB"
                          "CQ UI"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;alert(2)&lt;/script&gt;"),
              std::string::npos);
    EXPECT_EQ(r.body.find("<img"), std::string::npos);
    EXPECT_EQ(countOf(r.body, "<script"), 1u);  // the page's own script only
    EXPECT_NE(r.body.find("<script src=\"/static/veskterm.js\" defer></script>"), std::string::npos);
    // The frame's lines form one group the filter works on.
    EXPECT_NE(r.body.find("<div class=\"frame\" data-frame=\"1\"><div class=\"line\">"), std::string::npos);
}

TEST(WebPages, TheStationsListShowsPathPortPositionAndDistanceAndSorts) {
    WebOptions web;
    web.qthGiven = true;
    web.qthLatitude = 52.0;
    web.qthLongitude = 13.0;
    WebProgram p(web);
    p.send(
        ax25::ui("DL1ABC-7", "APRS", 0xF0, "!5230.00N/01324.00E-Zuhause <b>fett</b>", {"DB0ABC*", "WIDE2-1"}),
        0x10);
    p.send(ax25::ui("DK2XY", "APRS", 0xF0, "=4800.00N\\01100.00E_Wetter"));
    p.send(ax25::ui("DK2XY", "CQ", 0xF0, "noch einmal"));
    p.publish();

    const WebResponse r = p.get("/stations");
    ASSERT_EQ(r.status, 200);
    const std::string& b = r.body;
    EXPECT_NE(b.find("<td class=\"call\">DL1ABC-7</td>"), std::string::npos);
    EXPECT_NE(b.find("<td class=\"mono\">via DB0ABC*,WIDE2-1</td>"), std::string::npos);
    EXPECT_NE(b.find("<td class=\"mono\">direkt</td>"), std::string::npos);  // DK2XY's last frame
    EXPECT_NE(b.find("52\xC2\xB0"
                     "30,00' N 013\xC2\xB0"
                     "24,00' O"),
              std::string::npos);
    EXPECT_NE(b.find("Zuhause &lt;b&gt;fett&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(b.find("61.9 km</td><td class=\"n\">26\xC2\xB0"), std::string::npos) << b;
    EXPECT_NE(b.find("467.1 km</td><td class=\"n\">199\xC2\xB0"), std::string::npos);
    EXPECT_NE(b.find("<td class=\"n\">1</td>"), std::string::npos);  // KISS port 1

    // By frames, most first; by call, A to Z.
    const WebResponse byFrames = p.get("/stations", "localhost", {{"sort", "frames"}, {"order", "desc"}});
    EXPECT_LT(byFrames.body.find("DK2XY"), byFrames.body.find("DL1ABC-7"));
    const WebResponse byCall = p.get("/stations", "localhost", {{"sort", "call"}, {"order", "asc"}});
    EXPECT_LT(byCall.body.find("<td class=\"call\">DK2XY"), byCall.body.find("<td class=\"call\">DL1ABC-7"));
    const WebResponse byDistance = p.get("/stations", "localhost", {{"sort", "dist"}, {"order", "asc"}});
    EXPECT_LT(byDistance.body.find("61.9 km"), byDistance.body.find("467.1 km"));

    // The same as JSON.
    const json j = json::parse(p.get("/api/stations").body);
    ASSERT_EQ(j["stations"].size(), 2u);
    const json& dl1 = j["stations"][1];
    EXPECT_EQ(dl1["call"], "DL1ABC-7");
    EXPECT_EQ(dl1["path"][0]["call"], "DB0ABC");
    EXPECT_EQ(dl1["path"][0]["repeated"], true);
    EXPECT_EQ(dl1["path"][1]["repeated"], false);
    EXPECT_EQ(dl1["port"], 1);
    EXPECT_DOUBLE_EQ(dl1["position"]["lat"].get<double>(), 52.5);
    EXPECT_DOUBLE_EQ(dl1["position"]["lon"].get<double>(), 13.4);
    EXPECT_EQ(dl1["position"]["comment"], "Zuhause <b>fett</b>");
    EXPECT_NEAR(dl1["position"]["distance_km"].get<double>(), 61.91, 0.01);
    EXPECT_EQ(dl1["packet"], "!5230.00N/01324.00E-Zuhause <b>fett</b>");
}

TEST(WebPages, ReceivedTextIsReadInTheCharsetOfTheRun) {
    WebProgram p(WebOptions{}, "", Charset::Latin1);
    p.send(ax25::ui("DL1ABC", "APRS", 0xF0,
                    "!5230.00N/01324.00E-Gr\xFC\xDF"
                    "e"));
    p.publish();
    EXPECT_NE(p.get("/stations")
                  .body.find("Gr\xC3\xBC\xC3\x9F"
                             "e"),
              std::string::npos);
    EXPECT_EQ(json::parse(p.get("/api/stations").body)["stations"][0]["position"]["comment"],
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST(WebPages, TheConnectionsTableShowsEachPairsStatisticsAndLinksItsSpyFile) {
    WebProgram p(WebOptions{}, "Spy=TRUE\r\n");
    ax25::Frame i0 = ax25::command("DL1ABC", "DB0XYZ", ax25::ctlI(0, 0));
    i0.pid = 0xF0;
    i0.info = ax25::toBytes("Hallo Knoten\r");
    ax25::Frame reply = ax25::response("DB0XYZ", "DL1ABC", ax25::ctlI(1, 0));
    reply.pid = 0xF0;
    reply.info = ax25::toBytes("Willkommen\r");
    p.send(i0);
    p.send(i0);  // sent again
    p.send(reply);
    p.publish();
    const WebResponse r = p.get("/connections");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<td class=\"call\">DL1ABC\xC2\xBB"
                          "DB0XYZ</td>"),
              std::string::npos)
        << r.body;
    // DL1ABC's direction: 13 of 26 bytes net, 1 of 2 frames, nothing lost.
    EXPECT_NE(r.body.find("<td class=\"n\">13/26</td><td class=\"n\">1/2/0</td>"), std::string::npos);
    EXPECT_NE(r.body.find("<td class=\"n\">11/11</td><td class=\"n\">1/1/0</td>"), std::string::npos);
    const std::regex link("<a href=\"/files/(SPY/[^\"]+\\.TXT)\">");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.body, m, link)) << r.body;
    EXPECT_TRUE(p.temp.exists(m[1].str()));
    const WebResponse file = p.get("/files/" + m[1].str());
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.kind, WebResponse::Body::File);
    if (file.fd >= 0) ::close(file.fd);

    const json j = json::parse(p.get("/api/connections").body);
    ASSERT_EQ(j["connections"].size(), 1u);
    EXPECT_EQ(j["connections"][0]["directions"][0]["gross_frames"], 2);
    EXPECT_EQ(j["connections"][0]["directions"][0]["net_frames"], 1);
    EXPECT_EQ(j["connections"][0]["spy_file"], m[1].str());
}

TEST(WebPages, ThePlotsDrawTheMinutesFramesBytesDamageAndAirtime) {
    WebOptions web;
    web.airBaud = WebOptions::filledAirBaud(9600);
    WebProgram p(web);
    for (int k = 0; k < 3; ++k) p.send(ax25::ui("DL1ABC", "CQ", 0xF0, std::string(96, 'x')));
    p.send(ax25::Bytes{0x00, 0x88, 0x8A});  // damaged
    p.publish();
    const WebResponse r = p.get("/plots");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(countOf(r.body, "<svg class=\"plot\""), 4u);
    EXPECT_NE(r.body.find("9600 Baud"), std::string::npos);
    // Each plot ends with the current minute: one bar at its right end.
    EXPECT_EQ(countOf(r.body, "d=\"M1499 172v"), 4u) << r.body;
    // 4 frames, a scale of 4; 3 x 110 + 2 bytes, a scale of 400; 1 damaged.
    EXPECT_NE(r.body.find("<path class=\"bars \" d=\"M1499 172v-160.0\"/>"), std::string::npos);
    EXPECT_NE(r.body.find("<path class=\"bars damaged\" d=\"M1499 172v-160.0\"/>"), std::string::npos);
}

TEST(WebPages, APlotOfAReplayedCaptureEndsWithItsLastMinute) {
    ChannelLoad load;
    const int64_t now = 1'800'000'000LL * 1'000'000;
    EXPECT_EQ(plotEndMinute(load, now), now / 60'000'000);
    load.add(now - 5LL * 86400 * 1'000'000, 10, false, 1200);
    EXPECT_EQ(plotEndMinute(load, now), (now - 5LL * 86400 * 1'000'000) / 60'000'000);
    load.add(now - 60'000'000, 10, false, 1200);  // a live station's minute
    EXPECT_EQ(plotEndMinute(load, now), now / 60'000'000);
}

TEST(WebPages, TheMapCarriesTheQthAndTheTileServerAndTheCspAllowsOnlyIt) {
    WebOptions web;
    web.qthGiven = true;
    web.qthLatitude = 52.5;
    web.qthLongitude = 13.25;
    web.mapTiles = "https://tile.example.org/{z}/{x}/{y}.png";
    web.mapAttribution = "\xC2\xA9 Beispiel <Mitwirkende>";
    WebProgram p(web);
    const WebResponse r = p.get("/map");
    EXPECT_NE(r.body.find("<div id=\"map\" data-qth=\"52.500000,13.250000\" "
                          "data-tiles=\"https://tile.example.org/{z}/{x}/{y}.png\" "
                          "data-attribution=\"\xC2\xA9 Beispiel &lt;Mitwirkende&gt;\">"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("<script src=\"/static/leaflet.js\" defer></script>"), std::string::npos);
    EXPECT_EQ(
        p.site->securityPolicy(),
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' https://tile.example.org; "
        "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    WebProgram plain;
    EXPECT_EQ(plain.get("/map").body.find("data-tiles"), std::string::npos);
    EXPECT_NE(plain.site->securityPolicy().find("img-src 'self';"), std::string::npos);
}

TEST(WebPages, TheAssetsAreServedFromTheProgram) {
    WebProgram p;
    for (const char* name : {"style.css", "veskterm.js", "leaflet.js", "leaflet.css", "images/layers.png"}) {
        const WebResponse r = p.get(std::string("/static/") + name);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_FALSE(r.persistent.empty()) << name;
        EXPECT_TRUE(r.immutable) << name;
    }
    EXPECT_EQ(p.get("/static/leaflet.js").contentType, "text/javascript; charset=utf-8");
    EXPECT_NE(p.get("/static/leaflet.js").persistent.find("Leaflet"), std::string::npos);
    EXPECT_EQ(p.get("/static/nothing.js").status, 404);
    // The page script writes received text through textContent only.
    const std::string script(p.get("/static/veskterm.js").persistent);
    EXPECT_EQ(script.find(".innerHTML ="), std::string::npos);
    EXPECT_EQ(script.find("insertAdjacentHTML"), std::string::npos);
}

// --- what is refused ------------------------------------------------------------

TEST(WebRequests, OnlyGetAndHeadAndOnlyTheMachinesOwnNames) {
    WebOptions web;
    web.hosts = {"Proxy.Example"};
    WebProgram p(web);
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "CONNECT", "get"}) {
        const WebResponse r = p.get("/", "localhost", {}, method);
        EXPECT_EQ(r.status, 405) << method;
        ASSERT_EQ(r.headers.size(), 1u);
        EXPECT_EQ(r.headers[0].first, "Allow");
        EXPECT_EQ(r.headers[0].second, "GET, HEAD");
    }
    EXPECT_EQ(p.get("/", "localhost", {}, "HEAD").status, 200);

    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    for (const std::string& host :
         std::vector<std::string>{"localhost", "LOCALHOST:8080", "localhost.", "127.0.0.1", "127.0.0.1:8080",
                                  "[::1]:8080", "[0:0::1]", "proxy.example", "proxy.example:443",
                                  std::string(name), std::string(name) + ":8080"})
        EXPECT_EQ(p.get("/", host).status, 200) << host;
    for (const std::string& host : std::vector<std::string>{
             "", "evil.example", "evil.example:8080", "localhost.evil.example", "127.0.0.1.nip.io",
             "proxy.example.evil", "[::1", "::1", "local host", "localhost:8080:1", "x/../localhost"})
        EXPECT_EQ(p.get("/", host).status, 421) << host;
}

TEST(WebRequests, UnknownPathsAreNotFound) {
    WebProgram p;
    for (const char* path : {"/x", "/index.html", "/stations/", "/api", "/api/", "/api/x", "/files",
                             "/static/", "/static/../veskterm.js", "//", "/STATIONS", "/events/x"})
        EXPECT_EQ(p.get(path).status, 404) << path;
}

// --- /files/ -----------------------------------------------------------------------

struct FilesFixture : ::testing::Test {
    WebProgram p;
    void SetUp() override {
        ::mkdir(p.temp.file("SPY").c_str(), 0755);
        ::mkdir(p.temp.file("BBS").c_str(), 0755);
        ::mkdir(p.temp.file("BBS/ALL").c_str(), 0755);
        ::mkdir(p.temp.file("BBS/dir").c_str(), 0755);
        p.temp.write("SPY/123.TXT", "Hallo\rWelt\r\n\x84\x94\x81\x1B[2J <b>x</b>\n");
        p.temp.write("SPY_IDX.HTM",
                     "<HTML><A HREF=\"SPY/123.TXT\">Gr\x81\xE1"
                     "e</A>\r\n");
        p.temp.write("BBS/MAIL_IDX.HTM", "<HTML>*** <A HREF=\"ALL/INDEX.HTM\">ALL</A>\r\n");
        p.temp.write("BBS/ALL/INDEX.HTM", "<HTML><A HREF=\"ABC1.Txt\">Titel</A>\r\n");
        p.temp.write("BBS/ALL/ABC1.Txt", "From: DL1ABC\r\n\r\nText\r\n");
        for (const char* own : {"BBS/0000ABCD.$DT", "BBS/0000ABCD.$WR", "BBS/0000ABCD.$WT", "BBS/ABC.$$$",
                                "BBS/BID.MON", "SPY/x.$DT"})
            p.temp.write(own, "own");
        p.temp.write("Vesk.Ini", "Spy=TRUE\r\n");
        ::symlink("/etc/passwd", p.temp.file("SPY/out.TXT").c_str());
        ::symlink("123.TXT", p.temp.file("SPY/in.TXT").c_str());
        ::symlink(p.temp.path().c_str(), p.temp.file("BBS/up").c_str());
        ::mkfifo(p.temp.file("BBS/ALL/fifo.Txt").c_str(), 0644);
    }
};

TEST_F(FilesFixture, TheStoresFilesAreServedAsUtf8Text) {
    struct Case {
        const char* path;
        const char* type;
        const char* text;
    };
    const Case cases[] = {
        {"SPY/123.TXT", "text/plain; charset=utf-8",
         "Hallo\nWelt\n\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x86\x90[2J <b>x</b>\n"},
        {"SPY_IDX.HTM", "text/html; charset=utf-8",
         "<HTML><A HREF=\"SPY/123.TXT\">Gr\xC3\xBC\xC3\x9F"
         "e</A>\n"},
        {"BBS/MAIL_IDX.HTM", "text/html; charset=utf-8", "<HTML>*** <A HREF=\"ALL/INDEX.HTM\">ALL</A>\n"},
        {"BBS/ALL/INDEX.HTM", "text/html; charset=utf-8", "<HTML><A HREF=\"ABC1.Txt\">Titel</A>\n"},
        {"BBS/ALL/ABC1.Txt", "text/plain; charset=utf-8", "From: DL1ABC\n\nText\n"},
    };
    for (const Case& c : cases) {
        const WebResponse r = p.get(std::string("/files/") + c.path);
        ASSERT_EQ(r.status, 200) << c.path;
        ASSERT_EQ(r.kind, WebResponse::Body::File) << c.path;
        EXPECT_EQ(r.contentType, c.type) << c.path;
        StoredTextConverter converter(Charset::Cp437);
        std::string text;
        uint8_t block[3];  // small blocks: a CR LF split between two
        for (ssize_t n; (n = ::read(r.fd, block, sizeof block)) > 0;)
            converter.convert(block, static_cast<std::size_t>(n), text);
        converter.finish(text);
        ::close(r.fd);
        EXPECT_EQ(text, c.text) << c.path;
    }
}

TEST_F(FilesFixture, EverythingElseIsNotFound) {
    const char* refused[] = {
        // Outside SPY/ and BBS/, or not an index of the data directory.
        "Vesk.Ini",
        "Veskterm.rpl",
        "SPY_IDX.htm",
        "MAIL_IDX.HTM",
        "bbs/ALL/ABC1.Txt",
        "",
        // Every spelling of a way up or around, as the server hands it on
        // (percent escapes decoded once; what is left of a second is no name).
        "SPY/../Vesk.Ini",
        "../Vesk.Ini",
        "..",
        "SPY/..",
        "BBS/ALL/../../Vesk.Ini",
        "SPY/..\\Vesk.Ini",
        "SPY\\..\\Vesk.Ini",
        "./SPY/123.TXT",
        "SPY/./123.TXT",
        "SPY//123.TXT",
        "/SPY/123.TXT",
        "SPY/123.TXT/",
        "%2e%2e/Vesk.Ini",
        "SPY/%2e%2e/Vesk.Ini",
        "SPY/..%2fVesk.Ini",
        "SPY%2f123.TXT",
        "SPY/123.TXT%00",
        "SPY/123.TXT ",
        "SPY/.hidden",
        "SPY/123.TXT?x",
        "SPY/123.TXT#x",
        "SPY/\xC3\xA4.TXT",
        "SPY/\xC0\xAE\xC0\xAE/Vesk.Ini",
        "BBS/up/Vesk.Ini",
        // The reassembly's and the mail writer's own files, in any case.
        "BBS/0000ABCD.$DT",
        "BBS/0000abcd.$dt",
        "BBS/0000ABCD.$WR",
        "BBS/0000ABCD.$WT",
        "BBS/ABC.$$$",
        "BBS/BID.MON",
        "BBS/bid.mon",
        "SPY/x.$DT",
        // Symbolic links, out of the data directory or not; a FIFO; directories.
        "SPY/out.TXT",
        "SPY/in.TXT",
        "BBS/ALL/fifo.Txt",
        "BBS/dir",
        "BBS/ALL",
        "SPY",
        "BBS/",
        "BBS/ALL/",
        // Deeper than the store goes.
        "BBS/ALL/x/y.Txt",
        "SPY/a/b.TXT",
    };
    for (const char* path : refused) {
        const WebResponse r = p.get(std::string("/files/") + path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.kind, WebResponse::Body::Text) << path;
    }
}

// --- the metrics ---------------------------------------------------------------------

TEST(WebMetrics, TheCountersMatchTheFramesSent) {
    WebProgram p(WebOptions{}, "OnlyDataFrames=FALSE\r\n");
    for (int k = 0; k < 3; ++k) p.send(ax25::ui("DL1ABC", "CQ", 0xF0, "text"));
    p.send(ax25::ui("DL1ABC", "CQ", 0xCF, "x"), 0x10);
    p.send(ax25::response("DB0XYZ", "DL1ABC", ax25::ctlRR(1)));
    p.send(ax25::Bytes{0x00, 0x88});
    p.publish();
    const std::string m = p.get("/metrics").body;
    EXPECT_NE(m.find("veskterm_frames_received_total{port=\"0\",kind=\"UI\"} 3\n"), std::string::npos) << m;
    EXPECT_NE(m.find("veskterm_frames_received_total{port=\"1\",kind=\"UI\"} 1\n"), std::string::npos);
    EXPECT_NE(m.find("veskterm_frames_received_total{port=\"0\",kind=\"S\"} 1\n"), std::string::npos);
    EXPECT_NE(m.find("veskterm_frames_received_total{port=\"0\",kind=\"damaged\"} 1\n"), std::string::npos);
    EXPECT_NE(m.find("veskterm_received_bytes_total{port=\"0\",kind=\"UI\"} 60\n"), std::string::npos);
    EXPECT_NE(m.find("veskterm_protocol_frames_total{pid=\"F0\",protocol=\"Text\"} 3\n"), std::string::npos);
    EXPECT_NE(m.find("veskterm_link_up 1\n"), std::string::npos);
    EXPECT_NE(m.find("veskterm_stations_heard 2\n"), std::string::npos);
    EXPECT_NE(m.find("# TYPE veskterm_frames_received_total counter\n"), std::string::npos);
    EXPECT_EQ(p.get("/metrics").contentType, "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace
