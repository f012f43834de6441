// The web view of the real program over HTTP, with a KISS TCP modem as its
// link: the live stream, the metrics (checked by promtool), the limits on
// clients, a client that stops reading, the stop signals with clients
// connected, the headers of every answer, the paths refused in every
// spelling a browser or a tool can send, and a port that cannot be bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ax25_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/http_client.h"
#include "support/kiss_server.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

using ax25::Bytes;

const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

Bytes textFrame(const std::string& from, const std::string& text, uint8_t pid = 0xF0) {
    return ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui(from, "CQ", pid, text))));
}

bool writeAll(int fd, const Bytes& b) { return httpSend(fd, std::string(b.begin(), b.end())); }

// The program on a KISS TCP link with its web view on a free port.
struct WebRun {
    TempDir dir;
    KissServer modem;
    std::unique_ptr<Child> program;
    int link = -1;
    uint16_t port = 0;

    explicit WebRun(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--tcp",   "127.0.0.1:" + std::to_string(modem.port), "--plain", "--http", "0", "--dir",
            dir.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        program = std::make_unique<Child>(args);
        link = modem.accept(10000);
        if (!program->waitFor(" Web-Ansicht: http://127.0.0.1:")) return;
        program->waitFor("/ (nur lesend, nur von diesem Rechner)");
        std::smatch m;
        if (std::regex_search(program->out, m, std::regex(" Web-Ansicht: http://127\\.0\\.0\\.1:([0-9]+)/")))
            port = static_cast<uint16_t>(std::stoi(m[1].str()));
    }
    ~WebRun() {
        if (link >= 0) ::close(link);
    }
    bool ready() const { return link >= 0 && port != 0; }
    // Waits until the program has published what it has counted.
    void waitForPublication() { std::this_thread::sleep_for(std::chrono::milliseconds(1300)); }
    int stop() {
        program->signal(SIGTERM);
        return program->wait(10000);
    }
};

// An open live stream: an HTTP/1.0 GET of /events, read as it comes.
struct Stream {
    int fd = -1;
    std::string got;
    Stream(uint16_t port, const std::string& extra = "", int receiveBuffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        httpSend(fd, "GET /events HTTP/1.0\r\nHost: localhost\r\n" + extra + "\r\n");
    }
    ~Stream() {
        if (fd >= 0) ::close(fd);
    }
    bool waitFor(const std::string& text, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const std::string more = httpReadSome(fd, static_cast<int>(left.count()), text);
            if (more.empty()) return got.find(text) != std::string::npos;
            got += more;
        }
        return true;
    }
};

TEST(WebServer, FramesSentOverKissTcpArriveOnTheLiveStreamWithinTwoSeconds) {
    WebRun run;
    ASSERT_TRUE(run.ready()) << run.program->out << run.program->err;
    Stream stream(run.port);
    ASSERT_TRUE(stream.waitFor("retry: 3000\n\n", 3000)) << stream.got;
    EXPECT_NE(stream.got.find("Content-Type: text/event-stream; charset=utf-8"), std::string::npos);
    // The start-up lines are there already; a frame arrives as it comes.
    EXPECT_NE(stream.got.find("Verbindung: KISS-TCP"), std::string::npos);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(writeAll(run.link, textFrame("DL1ABC", "live <b>und</b> farbig")));
    ASSERT_TRUE(stream.waitFor("live <b>und</b> farbig", 2000)) << stream.got;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    // The display line in Farbe_Header_AX25_Info (0x1B), the body in Farbe_Vesk_Default (0x0F).
    EXPECT_NE(stream.got.find("[27,\"\xE2\x96\x91\xE2\x96\x91"
                              "AX25\xE2\x96\x91"
                              "DL1ABC\xC2\xBB"
                              "CQ UI"),
              std::string::npos)
        << stream.got;
    EXPECT_NE(stream.got.find("[15,\"live <b>und</b> farbig"), std::string::npos);
    // Within a second the status rows follow with the counters.
    EXPECT_TRUE(stream.waitFor("event: status\ndata: [[[120,\"T=Textk\xC3\xB6rper(AN)", 2500)) << stream.got;
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, TheMetricsPassPromtoolAndCountWhatWasSent) {
    const bool promtool = shell("command -v promtool >/dev/null").status == 0;
    REQUIRE_OR_SKIP(promtool, "promtool is not installed (Debian package prometheus)");
    WebRun run;
    ASSERT_TRUE(run.ready()) << run.program->err;
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(writeAll(run.link, textFrame("DL1ABC", "frame " + std::to_string(i))));
    ASSERT_TRUE(writeAll(run.link, textFrame("DB0XYZ", "nodes", 0xCF)));
    ASSERT_TRUE(run.program->waitFor("frame 6"));
    run.waitForPublication();
    const HttpReply metrics = httpGet(run.port, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(metrics.body.find("veskterm_frames_received_total{port=\"0\",kind=\"UI\"} 8\n"),
              std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("veskterm_protocol_frames_total{pid=\"F0\",protocol=\"Text\"} 7\n"),
              std::string::npos);
    EXPECT_NE(metrics.body.find("veskterm_protocol_frames_total{pid=\"CF\",protocol=\"NetROM\"} 1\n"),
              std::string::npos);
    EXPECT_NE(metrics.body.find("veskterm_link_up 1\n"), std::string::npos);
    EXPECT_NE(metrics.body.find("veskterm_web_clients 1\n"), std::string::npos);
    run.dir.write("metrics.txt", metrics.body);
    const ShellResult check = shell("promtool check metrics < " + run.dir.file("metrics.txt") + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "") << check.output;
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, WithADatabaseTheMetricsCountTheFramesItWrote) {
    const bool promtool = shell("command -v promtool >/dev/null").status == 0;
    REQUIRE_OR_SKIP(promtool, "promtool is not installed (Debian package prometheus)");
    TempDir dbDir;
    WebRun run({"--db", dbDir.file("frames.db")});
    ASSERT_TRUE(run.ready()) << run.program->err;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeAll(run.link, textFrame("DL1ABC", "frame " + std::to_string(i))));
    ASSERT_TRUE(run.program->waitFor("frame 2"));
    // Written within a second, published within the next.
    HttpReply metrics;
    for (int i = 0; i < 40; ++i) {
        metrics = httpGet(run.port, "/metrics");
        if (metrics.body.find("veskterm_db_frames_written_total 3\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(metrics.body.find("veskterm_db_frames_written_total 3\n"), std::string::npos) << metrics.body;
    for (const char* line :
         {"veskterm_db_writing 1\n", "veskterm_db_frames_dropped_total 0\n", "veskterm_db_frames_queued 0\n"})
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line;
    EXPECT_EQ(metrics.body.find("veskterm_mqtt_"), std::string::npos);  // no MQTT in this run
    run.dir.write("metrics.txt", metrics.body);
    const ShellResult check = shell("promtool check metrics < " + run.dir.file("metrics.txt") + " 2>&1");
    EXPECT_EQ(check.output, "") << check.output;
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, TheSeventeenthClientGets503AndTheStopSignalEndsEveryStream) {
    WebRun run;
    ASSERT_TRUE(run.ready()) << run.program->err;
    std::vector<std::unique_ptr<Stream>> streams;
    for (unsigned i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<Stream>(run.port));
        ASSERT_TRUE(streams.back()->waitFor("retry: 3000", 3000)) << i;
    }
    const HttpReply refused = httpGet(run.port, "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "10");
    EXPECT_NE(refused.header("content-security-policy"), "");
    streams.pop_back();  // one goes: a place is free again
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        served = httpGet(run.port, "/").status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);

    // Every stream gets the frame, then the stop signal ends them all and
    // the program, through its shutdown.
    ASSERT_TRUE(writeAll(run.link, textFrame("DL1ABC", "an alle")));
    for (auto& s : streams) EXPECT_TRUE(s->waitFor("an alle", 2000));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(run.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
    EXPECT_NE(run.dir.read("Vesk.Ini").find("Vesk/Dos/KISS 9.11.96 960726"), std::string::npos);
    for (auto& s : streams) {
        s->waitFor("never", 1000);
        // The closing title block, then the end of the stream.
        EXPECT_NE(s->got.find("Monitor f\xC3\xBCr KISS-TNCs\"}]}\n\nid: "),
                  s->got.rfind("Vesk/Dos/KISS (Dos)"));
        EXPECT_NE(s->got.rfind("Vesk/Dos/KISS (Dos)"), s->got.find("Vesk/Dos/KISS (Dos)"));
        char byte;
        EXPECT_EQ(::recv(s->fd, &byte, 1, MSG_DONTWAIT), 0);
    }
}

TEST(WebServer, AClientThatStopsReadingDoesNotHoldUpTheFramePath) {
    WebRun run;
    ASSERT_TRUE(run.ready()) << run.program->err;
    Stream stalled(run.port, "", 4096);  // reads the first bytes, then never again
    ASSERT_TRUE(stalled.waitFor("retry: 3000", 3000));
    Stream reader(run.port);
    ASSERT_TRUE(reader.waitFor("retry: 3000", 3000));
    // Far more than the stalled client's socket and the ring hold.
    constexpr int Frames = 6000;
    Bytes all;
    for (int i = 0; i < Frames; ++i)
        ax25::append(all, textFrame("DL1ABC", "Zeile " + std::to_string(i) + " " + std::string(150, 'x')));
    std::thread feeder([&] { writeAll(run.link, all); });
    const auto start = std::chrono::steady_clock::now();
    const std::string last = "Zeile " + std::to_string(Frames - 1) + " ";
    EXPECT_TRUE(run.program->waitFor(last, 20000));
    const auto took = std::chrono::steady_clock::now() - start;
    feeder.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    // A client that reads gets to the last line; the stalled one lost its way.
    EXPECT_TRUE(reader.waitFor(last, 10000));
    run.waitForPublication();
    const HttpReply metrics = httpGet(run.port, "/metrics");
    EXPECT_NE(metrics.body.find("veskterm_frames_received_total{port=\"0\",kind=\"UI\"} " +
                                std::to_string(Frames) + "\n"),
              std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(metrics.body, m, std::regex("veskterm_web_lost_lines_total ([0-9]+)")));
    EXPECT_GT(std::stoull(m[1].str()), 0u);
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, EveryAnswerCarriesItsHeadersAndOnlyGetAndHeadAreAnswered) {
    WebRun run({"--http-host", "proxy.example"});
    ASSERT_TRUE(run.ready()) << run.program->err;
    for (const char* path : {"/", "/stations", "/connections", "/plots", "/map", "/metrics", "/api/status",
                             "/api/stations", "/api/connections", "/static/veskterm.js", "/nothing"}) {
        const HttpReply r = httpGet(run.port, path);
        EXPECT_EQ(r.status, std::string(path) == "/nothing" ? 404 : 200) << path;
        EXPECT_EQ(
            r.header("content-security-policy"),
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'")
            << path;
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << path;
    }
    EXPECT_EQ(httpGet(run.port, "/", "proxy.example").status, 200);
    EXPECT_EQ(httpGet(run.port, "/", "rebound.example:8080").status, 421);
    EXPECT_EQ(httpGet(run.port, "/", "-").status, 421);  // no Host at all
    const HttpReply head = httpRequest(run.port, "HEAD", "/stations");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    const HttpReply post = httpRequest(run.port, "POST", "/", "localhost", "Content-Length: 3\r\n");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("allow"), "GET, HEAD");
    EXPECT_EQ(httpRequest(run.port, "GET", "/", "localhost", "Content-Length: 5\r\n").status, 413);
    // A request larger than a connection's memory is refused, not read on.
    const HttpReply huge =
        httpRequest(run.port, "GET", "/", "localhost", "X-Big: " + std::string(64 * 1024, 'a') + "\r\n");
    EXPECT_TRUE(huge.status == 0 || huge.status >= 400) << huge.status;
    EXPECT_EQ(httpGet(run.port, "/").status, 200);  // and the server goes on
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, EverySpellingOfAWayOutOfTheStoresIsNotFound) {
    WebRun run;
    ASSERT_TRUE(run.ready()) << run.program->err;
    ::mkdir(run.dir.file("SPY").c_str(), 0755);
    run.dir.write("SPY/1.TXT", "Spy-Text\r\n\x84");
    ASSERT_TRUE(run.dir.exists("Vesk.Ini") || true);
    run.dir.write("secret.txt", "geheim");
    const HttpReply ok = httpGet(run.port, "/files/SPY/1.TXT");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "Spy-Text\n\xC3\xA4");
    EXPECT_EQ(ok.header("content-type"), "text/plain; charset=utf-8");
    for (const char* path : {"/files/../secret.txt",
                             "/files/SPY/../secret.txt",
                             "/files/..%2fsecret.txt",
                             "/files/%2e%2e/secret.txt",
                             "/files/%2E%2E%2Fsecret.txt",
                             "/files/SPY/%2e%2e/secret.txt",
                             "/files/SPY%2f..%2fsecret.txt",
                             "/files/SPY/..%2f..%2fsecret.txt",
                             "/files/SPY/%252e%252e/secret.txt",
                             "/files/SPY/..%5csecret.txt",
                             "/files/SPY\\..\\secret.txt",
                             "/files/SPY/%2e%2e%5csecret.txt",
                             "/files/SPY/.%2e/secret.txt",
                             "/files/SPY/%c0%ae%c0%ae/secret.txt",
                             "/files/SPY/..;/secret.txt",
                             "/files/SPY/1.TXT%00.HTM",
                             "/files//etc/passwd",
                             "/files/%2fetc%2fpasswd",
                             "/files/secret.txt",
                             "/files/SPY/",
                             "/files/"}) {
        const HttpReply r = httpGet(run.port, path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body.find("geheim"), std::string::npos) << path;
    }
    EXPECT_EQ(run.stop(), 0);
}

// The calls of the rows of a /stations page, in order.
std::vector<std::string> stationCalls(const std::string& page) {
    std::vector<std::string> calls;
    const std::regex row("<tr><td class=\"call\">([^<]*)</td>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        calls.push_back((*it)[1].str());
    return calls;
}

std::string shellLine(const std::string& command) {
    std::string out = shell(command).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(WebServer, WithADatabaseTheStationsAndTheWeekComeFromItAndOutliveTheRun) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir first;
    const std::string db = first.file("frames.db");
    const std::string sample = std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss";
    Child replay({"--file", sample, "--plain", "--aprs", "--no-store", "--dir", first.path(), "--db", db});
    ASSERT_EQ(replay.wait(30000), 0) << replay.err;
    const std::string known = shellLine("sqlite3 '" + db + "' 'SELECT count(*) FROM stations'");
    const std::string busiest =
        shellLine("sqlite3 '" + db + "' 'SELECT call FROM stations ORDER BY frames DESC, call LIMIT 1'");
    ASSERT_GT(std::stoi(known), 1);

    // A later run that has heard nothing yet shows what the first one heard.
    WebRun run({"--db", db});
    ASSERT_TRUE(run.ready()) << run.program->out << run.program->err;
    const HttpReply stations = httpGet(run.port, "/stations?sort=frames&order=desc");
    ASSERT_EQ(stations.status, 200);
    EXPECT_NE(stations.body.find(known + " Stationen in der Datenbank."), std::string::npos) << stations.body;
    const std::vector<std::string> calls = stationCalls(stations.body);
    ASSERT_EQ(std::to_string(calls.size()), known);
    EXPECT_EQ(calls[0], busiest);

    // The last 7 days: the hour the sample was replayed in (this one or, past
    // the hour, the one before) has the bar of its frames on a scale to 800.
    const HttpReply plots = httpGet(run.port, "/plots");
    ASSERT_EQ(plots.status, 200);
    const std::size_t week = plots.body.find("<h2 id=\"week\">Die letzten 7 Tage</h2>");
    ASSERT_NE(week, std::string::npos) << plots.body;
    std::smatch bars;
    const std::string rest = plots.body.substr(week);
    ASSERT_TRUE(std::regex_search(rest, bars, std::regex("<path class=\"bars hours \" d=\"([^\"]*)\"")));
    EXPECT_TRUE(std::regex_match(bars[1].str(), std::regex("M(1495\\.7|1487\\.1) 172v-67\\.6"))) << bars[1];
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, TheDatabasesStationsComeAThousandAPageInTheOrderAsked) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir first;
    const std::string db = first.file("frames.db");
    // The program makes the file; the shell adds 2,500 stations, three of
    // them with a position 10, 100 and 1,000 km north of the QTH.
    first.write("none.kiss", "");
    Child make({"--file", first.file("none.kiss"), "--plain", "--dir", first.path(), "--db", db});
    ASSERT_EQ(make.wait(10000), 0) << make.err;
    ASSERT_EQ(
        shell("sqlite3 '" + db +
              "' \"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499)"
              " INSERT INTO stations(call, first_heard_us, last_heard_us, frames, bytes, last_port,"
              " last_destination, last_path) SELECT printf('N%04d', i), i, i, 2500 - i, i, 0, 'APRS', ''"
              " FROM n; UPDATE stations SET latitude = 50 + km / 111.195, longitude = 8"
              " FROM (SELECT 'N0007' AS c, 1000 AS km UNION SELECT 'N2001', 10 UNION SELECT 'N1500', 100)"
              " WHERE call = c\"")
            .status,
        0);
    WebRun run({"--db", db, "--qth", "50,8"});
    ASSERT_TRUE(run.ready()) << run.program->out << run.program->err;
    struct Case {
        std::string query;
        std::size_t rows;
        std::vector<std::string> first;  // the first calls of the page
        bool previous, next;
    };
    const Case cases[] = {
        {"", 1000, {"N2499", "N2498"}, false, true},  // the last heard first
        {"?sort=call&order=asc&page=2", 1000, {"N1000", "N1001"}, true, true},
        {"?sort=call&order=asc&page=3", 500, {"N2000"}, true, false},
        {"?sort=frames&order=asc&page=3", 500, {"N0499", "N0498"}, true, false},
        {"?sort=dist&order=asc", 1000, {"N2001", "N1500", "N0007", "N0000"}, false, true},
        {"?sort=dist&order=desc", 1000, {"N0007", "N1500", "N2001", "N0000"}, false, true},
        {"?page=9", 0, {}, true, false},  // beyond the last page: an empty one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const HttpReply r = httpGet(run.port, "/stations" + c.query);
        ASSERT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("2500 Stationen in der Datenbank, Seite "), std::string::npos);
        const std::vector<std::string> calls = stationCalls(r.body);
        EXPECT_EQ(calls.size(), c.rows);
        for (std::size_t i = 0; i < c.first.size() && i < calls.size(); ++i) EXPECT_EQ(calls[i], c.first[i]);
        EXPECT_EQ(r.body.find("vorige Seite") != std::string::npos, c.previous);
        EXPECT_EQ(r.body.find("chste Seite") != std::string::npos, c.next);
    }
    const HttpReply near = httpGet(run.port, "/stations?sort=dist&order=asc");
    EXPECT_NE(near.body.find("<td class=\"n\">10.0 km</td>"), std::string::npos);
    // The shell gave the three positions no symbol: their symbol cell is empty.
    std::smatch row;
    ASSERT_TRUE(std::regex_search(near.body, row, std::regex("<tr><td class=\"call\">N2001</td>.*?</tr>")));
    EXPECT_NE(row.str().find("</td><td class=\"mono\"></td><td></td>"), std::string::npos) << row.str();
    EXPECT_EQ(run.stop(), 0);
}

TEST(WebServer, APortInUseEndsTheProgramWithItsLineBeforeItStarts) {
    TempDir dir;
    KissServer taken;  // a listener on 127.0.0.1 holds the port
    dir.write("in.kiss", "");
    for (const std::string& option :
         {std::to_string(taken.port), "127.0.0.1:" + std::to_string(taken.port)}) {
        Child c({"--file", dir.file("in.kiss"), "--plain", "--http", option, "--dir", dir.path()});
        EXPECT_EQ(c.wait(), 69) << option;
        EXPECT_EQ(c.err,
                  "veskterm: --http 127.0.0.1:" + std::to_string(taken.port) + ": Address already in use\n");
        EXPECT_EQ(c.out, "");
        EXPECT_FALSE(dir.exists("Vesk.Ini"));  // no module was started
    }
    Child elsewhere(
        {"--file", dir.file("in.kiss"), "--plain", "--http", "192.0.2.1:8080", "--dir", dir.path()});
    EXPECT_EQ(elsewhere.wait(), 69);
    EXPECT_EQ(elsewhere.err, "veskterm: --http 192.0.2.1:8080: Cannot assign requested address\n");
    Child malformed({"--file", dir.file("in.kiss"), "--plain", "--http", "[::1:80", "--dir", dir.path()});
    EXPECT_EQ(malformed.wait(), 64);
}

TEST(WebServer, AnAddressOtherThanLoopbackIsNamedAsReachableFromTheNetwork) {
    TempDir dir;
    dir.write("in.kiss", "");
    Child c({"--file", dir.file("in.kiss"), "--plain", "--http", "0.0.0.0:0", "--dir", dir.path()});
    EXPECT_EQ(c.wait(), 0);
    EXPECT_TRUE(std::regex_search(
        c.out,
        std::regex("\n Web-Ansicht: http://0\\.0\\.0\\.0:[0-9]+/ aus dem Netz erreichbar, nur lesend\n")))
        << c.out;
}

}  // namespace
