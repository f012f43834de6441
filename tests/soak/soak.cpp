// soak: plays a long busy channel (soak_channel.h) through the real program
// (`veskterm --plain --aprs --file -` with every store on, both searches
// set) and checks that it stays flat and keeps what it must:
//
//   - resident memory and open descriptors after the first measurement's
//     frames (default 100,000) and after all of them (default 1,000,000):
//     at most 1 MB more memory, the same descriptors;
//   - every bulletin and broadcast file of the channel's manifest stored
//     exactly once, with its body byte for byte;
//   - the program ends with exit code 0 at the end of its input, and the
//     data directory is as every run must leave it (support/store_checks.h);
//   - with --web-clients N, the web view (--http on a free port) holds N
//     clients the whole run (soak_web_clients.h): N - 1 live streams read
//     to the end and one asking for every other page, each answered;
//   - with --db, the frame database (--db --db-days 0) holds exactly the
//     frames the program took, in their order: their count, and every
//     thousandth row compared with its frame (port, length, information or
//     raw bytes); it passes its integrity check;
//   - with --mqtt, a Mosquitto of the soak's own on a free port: the
//     program publishes at QoS 1 and a subscriber gets one message for
//     every frame taken;
//   - with either, nothing is dropped or left over (the frames are fed at
//     --rate frames a second, 10,000 unless given: a live link never waits
//     for its outputs, so faster than they write it would lose frames by
//     design).
//
//   soak [--frames N] [--first M] [--seed S] [--web-clients N] [--db] [--mqtt] [--rate R]
//        [--dir DIR] [--keep]
//
// Before each measurement no broadcast file is under way and every slot
// holds one of three files that never end, so that both see the same open
// files. The data directory is a temporary one (kept with --keep), or DIR.
// The exit code is 0 when everything held, 1 otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decoders/ax25_raw.h"
#include "soak/soak_channel.h"
#include "soak/soak_web_clients.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/mqtt_broker.h"
#include "support/process_stats.h"
#include "support/shell.h"
#include "support/store_checks.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr long FlatRssKb = 1024;

const char* const StoresOn =
    "Spy=true\r\nMailSpy=true\r\nBCRx=true\r\nCOMP=true\r\nBinaer=true\r\nIdxHTML=true\r\n"
    "SuchHeader=2\r\nSuchHeaderString=NIE GEHOERT\r\nSuchData=2\r\nSuchDataString=NIE GEHOERT\r\n";

struct Options {
    long frames = 1'000'000;
    long first = 100'000;
    uint64_t seed = 1;
    int webClients = 0;
    bool db = false;
    bool mqtt = false;
    long rate = -1;  // frames a second; 0: as fast as the program reads
    std::string dir;
    bool keep = false;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--frames" && more)
            o.frames = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--first" && more)
            o.first = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--seed" && more)
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--web-clients" && more)
            o.webClients = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--db")
            o.db = true;
        else if (a == "--mqtt")
            o.mqtt = true;
        else if (a == "--rate" && more)
            o.rate = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--dir" && more)
            o.dir = argv[++i];
        else if (a == "--keep")
            o.keep = true;
        else
            return false;
    }
    if (o.rate < 0) o.rate = o.db || o.mqtt ? 10000 : 0;
    return o.first > 0 && o.frames > o.first && o.webClients >= 0 && o.webClients <= 16;
}

// A frame as the database must hold it: "port|length|hex" of its
// information field, or of its bytes after the command byte when it is
// damaged or a KISS command.
std::string rowOf(const ax25::Bytes& payload) {
    Ax25Frame f;
    readAx25Frame(ByteReader(payload.data(), payload.size()), KissHighBit::Smack, f);
    const ByteReader bytes = f.whole() ? f.info : f.ax25;
    std::string row = std::to_string(f.port) + "|" + std::to_string(f.length) + "|";
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        row += hex[bytes.at(i) >> 4];
        row += hex[bytes.at(i) & 15];
    }
    return row;
}

// Whether the program takes the frame and so hands it to the database and
// MQTT: every frame of 2 to 500 bytes the KISS decoder delivers (the run
// watches every port).
bool taken(const ax25::Bytes& payload) { return payload.size() >= 2 && payload.size() <= 500; }

// The writer's side: the channel into the program's standard input, with
// a pause at each measurement until the reader has measured.
struct Feed {
    std::atomic<int> atMark{0};     // the measurement the writer waits at (1, 2), 0 while it writes
    std::atomic<int> measured{0};   // the measurements taken
    std::atomic<bool> done{false};  // every frame written
    std::atomic<bool> failed{false};
    std::atomic<long> marks[3] = {0, 0, 0};  // frames before each measurement
    // The frames the program takes, and every thousandth of them by its
    // place (from 1) as the database must hold it; read once the writer ended.
    long taken = 0;
    std::vector<std::pair<long, std::string>> samples;
};

std::string markText(int mark) { return "Messpunkt " + std::to_string(mark) + " der Dauerprobe"; }

void feed(int fd, soak::Channel& traffic, const Options& o, Feed& f) {
    ax25::Bytes block;
    auto start = Clock::now();
    long sent = 0;
    const auto send = [&](const ax25::Bytes& p) {
        if (taken(p) && ++f.taken % 1000 == 1) f.samples.emplace_back(f.taken, rowOf(p));
        // At the rate asked: a block goes out once its time has come.
        if (o.rate > 0 && ++sent % 100 == 0) {
            if (!block.empty() && !channel::writeAll(fd, block)) return false;
            block.clear();
            std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1'000'000 / o.rate));
        }
        ax25::append(block, ax25::kissFrame(p));
        if (block.size() < (1 << 16)) return true;
        const bool ok = channel::writeAll(fd, block);
        block.clear();
        return ok;
    };
    const long targets[3] = {0, o.first, o.frames};
    for (int mark = 1; mark <= 2; ++mark) {
        while (traffic.frames() < targets[mark] || !traffic.settled()) {
            if (traffic.frames() >= targets[mark] - 5000) traffic.hold(true);
            if (!send(traffic.next())) {
                f.failed = true;
                return;
            }
        }
        for (const ax25::Bytes& p : traffic.settle()) send(p);
        send(channel::uiFrame("SOAK", "CQ", markText(mark)));
        if (!channel::writeAll(fd, block)) {
            f.failed = true;
            return;
        }
        block.clear();
        f.marks[mark] = traffic.frames();
        f.atMark = mark;
        while (f.measured < mark) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.atMark = 0;
        traffic.hold(false);
        start = Clock::now();  // the pause does not count for the rate
        sent = 0;
    }
    f.done = true;
}

// The mail files below BBS by their body (what follows the empty line
// after the header lines).
std::map<std::string, std::vector<std::string>> mailsByBody(const fs::path& data) {
    std::map<std::string, std::vector<std::string>> mails;
    const fs::path bbs = data / "BBS";
    if (!fs::is_directory(bbs)) return mails;
    for (const auto& category : fs::directory_iterator(bbs)) {
        if (!category.is_directory()) continue;
        for (const auto& e : fs::directory_iterator(category.path())) {
            const std::string name = e.path().filename().string();
            if (!name.ends_with(".Txt")) continue;
            const std::string text = storecheck::readFile(e.path());
            const std::size_t end = text.find("\r\n\r\n");
            mails[end == std::string::npos ? std::string() : text.substr(end + 4)].push_back(
                fs::relative(e.path(), bbs).string());
        }
    }
    return mails;
}

// The program's web view on the port it names at start, with its clients
// connected and their streams begun; null (and why) when it has none.
std::unique_ptr<soak::WebClients> startWebClients(Child& program, int clients, const std::string& data) {
    const std::string line = " Web-Ansicht: http://127.0.0.1:";
    if (!program.waitFor(line) || !program.waitFor("/ (nur lesend")) {
        std::fprintf(stderr, "soak: the program names no web view: %s\n", program.err.c_str());
        return nullptr;
    }
    const uint16_t port = static_cast<uint16_t>(
        std::strtol(program.out.c_str() + program.out.find(line) + line.size(), nullptr, 10));
    auto web = std::make_unique<soak::WebClients>(port, clients - 1, data);
    for (int i = 0; i < 200 && !web->started(); ++i) program.readFor(50);
    if (!web->started()) {
        for (const std::string& p : web->problems()) std::fprintf(stderr, "soak: %s\n", p.c_str());
        std::fprintf(stderr, "soak: the web view's streams did not begin\n");
        return nullptr;
    }
    return web;
}

// What the program holds once it has settled: a connection the web view
// has just closed may still be closing, so the descriptors are counted
// until two counts a moment apart agree.
ProcessStats settledStats(pid_t pid) {
    ProcessStats s = processStats(pid);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ProcessStats again = processStats(pid);
        if (again.descriptors == s.descriptors) return again;
        s = again;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: soak [--frames N] [--first M] [--seed S] [--web-clients N (1-16)] [--dir DIR] "
                     "[--keep]\n");
        return 64;
    }
    std::string data = o.dir;
    if (data.empty()) {
        char pattern[] = "/tmp/veskterm-soak-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        data = pattern;
    }
    fs::create_directories(data);
    std::FILE* ini = std::fopen((data + "/Vesk.Ini").c_str(), "wb");
    if (!ini || std::fputs(StoresOn, ini) < 0 || std::fclose(ini) != 0) {
        std::perror("Vesk.Ini");
        return 1;
    }

    // The database and the broker's files beside the data directory, which
    // holds only what the program's stores write.
    std::string outputs;
    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<MqttSubscriber> subscriber;
    if (o.db || o.mqtt) {
        char pattern[] = "/tmp/veskterm-soak-outputs-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        outputs = pattern;
    }
    if (o.mqtt) {
        broker = std::make_unique<MqttBroker>(outputs);
        if (!broker->start()) {
            std::fprintf(stderr, "soak: mosquitto did not start\n");
            return 1;
        }
        // Each message's topic, a line each.
        subscriber = std::make_unique<MqttSubscriber>(outputs, broker->port, "soak/SOAK/frames/#", "-F %t");
    }

    Child::Options childOptions;
    childOptions.stdinPipe = true;
    childOptions.keepOutputTail = 1 << 20;
    childOptions.env = {"NO_COLOR=1"};
    std::vector<std::string> args = {"--file", "-", "--plain", "--aprs", "--dir", data};
    if (o.webClients > 0) args.insert(args.end(), {"--http", "0"});
    if (o.webClients > 0 || o.db || o.mqtt) {
        // The web view's threads allocate for every request and free it
        // again, libsqlite3 and libmosquitto for every statement and
        // message; in the sanitizer build freed memory waits in a quarantine
        // of up to 256 MB, which would count as resident memory.
        childOptions.env.push_back("ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=0");
    }
    if (o.db) args.insert(args.end(), {"--db", outputs + "/frames.db", "--db-days", "0"});
    if (o.mqtt)
        args.insert(args.end(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker->port) + "/soak",
                                 "--station", "SOAK", "--mqtt-qos", "1"});
    Child program(args, childOptions);
    std::unique_ptr<soak::WebClients> web;
    if (o.webClients > 0) {
        web = startWebClients(program, o.webClients, data);
        if (!web) return 1;
        std::printf("with %d web clients: %d live streams and one asking for the pages\n", o.webClients,
                    o.webClients - 1);
    }
    soak::Channel channel(o.seed);
    Feed f;
    const auto start = Clock::now();
    std::thread writer(feed, program.stdinFd(), std::ref(channel), std::cref(o), std::ref(f));

    ProcessStats at[3];
    bool ok = true;
    for (int mark = 1; mark <= 2; ++mark) {
        while (f.atMark != mark && !f.failed) program.readFor(50);
        const auto deadline = Clock::now() + std::chrono::minutes(10);
        while (!f.failed && program.out.find(markText(mark)) == std::string::npos && Clock::now() < deadline)
            program.readFor(50);
        if (f.failed || program.out.find(markText(mark)) == std::string::npos) {
            std::fprintf(stderr, "soak: the program did not show measurement %d\n", mark);
            ok = false;
            f.measured = 2;
            break;
        }
        if (web) web->hold();
        at[mark] = settledStats(program.pid());
        if (web) web->release();
        std::printf("at %ld frames: %ld kB resident, %d descriptors (%d store files kept open) (%.0f s)\n",
                    f.marks[mark].load(), at[mark].rssKb, at[mark].descriptors, at[mark].storeFiles,
                    std::chrono::duration<double>(Clock::now() - start).count());
        std::fflush(stdout);
        f.measured = mark;
    }
    writer.join();
    if (web) web->inputDone();
    program.closeStdin();
    const int code = program.wait(600000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%ld frames in %.0f s (%.0f a second), exit code %d\n", channel.frames(), seconds,
                static_cast<double>(channel.frames()) / seconds, code);
    if (code != 0) {
        std::printf("FAILED: exit code %d: %s\n", code, program.err.c_str());
        ok = false;
    }
    for (const char* lost : {"Frames verworfen", "nicht geschrieben", "nicht gesendet"}) {
        if (program.err.find(lost) == std::string::npos) continue;
        std::printf("FAILED: %s", program.err.c_str());
        ok = false;
        break;
    }
    if (o.db) {
        const std::string db = "'" + outputs + "/frames.db'";
        const std::string count = shell("sqlite3 " + db + " 'SELECT count(*) FROM frames'").output;
        std::printf("the database holds %ld frames of the %ld taken\n",
                    std::strtol(count.c_str(), nullptr, 10), f.taken);
        if (std::strtol(count.c_str(), nullptr, 10) != f.taken) ok = false;
        const std::string check = shell("sqlite3 " + db + " 'PRAGMA integrity_check'").output;
        if (check != "ok\n") {
            std::printf("FAILED: integrity check: %s", check.c_str());
            ok = false;
        }
        std::string ids;
        for (const auto& [place, row] : f.samples) ids += (ids.empty() ? "" : ",") + std::to_string(place);
        std::map<long, std::string> rows;
        const std::string got = shell("sqlite3 " + db +
                                      " \"SELECT id, port, length, hex(coalesce(info, raw)) FROM frames"
                                      " WHERE id IN (" +
                                      ids + ")\"")
                                    .output;
        std::istringstream lines(got);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t bar = line.find('|');
            if (bar != std::string::npos) rows[std::strtol(line.c_str(), nullptr, 10)] = line.substr(bar + 1);
        }
        long differ = 0;
        for (const auto& [place, row] : f.samples) {
            if (rows[place] == row) continue;
            if (differ++ < 5)
                std::printf("FAILED: row %ld is %s, its frame %s\n", place, rows[place].c_str(), row.c_str());
            ok = false;
        }
        std::printf("%zu rows compared with their frames, %ld differ\n", f.samples.size(), differ);
    }
    if (o.mqtt) {
        const auto messages = [&] {
            const std::string got = subscriber->messages();
            return static_cast<long>(std::count(got.begin(), got.end(), '\n'));
        };
        for (int i = 0; i < 300 && messages() < f.taken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("the subscriber got %ld messages of the %ld frames taken\n", messages(), f.taken);
        if (messages() != f.taken) ok = false;
        subscriber.reset();
        broker->stop();
    }
    if (ok) {
        const long grown = at[2].rssKb - at[1].rssKb;
        if (grown > FlatRssKb) {
            std::printf("FAILED: resident memory grew by %ld kB\n", grown);
            ok = false;
        }
        // Fed at a rate, the spy's file of the moment may be open at one
        // measurement and closed at the other: the store's files then are
        // left out (at most four, the kind that comes and goes with traffic).
        const auto held = [&](const ProcessStats& p) {
            return p.descriptors - (o.rate > 0 ? p.storeFiles : 0);
        };
        if (held(at[2]) != held(at[1])) {
            std::printf("FAILED: %d descriptors, then %d\n", held(at[1]), held(at[2]));
            ok = false;
        }
    }
    if (web) {
        web->finish(10000);
        std::printf("%s", web->report().c_str());
        for (const std::string& p : web->problems()) {
            std::printf("FAILED: web view: %s\n", p.c_str());
            ok = false;
        }
    }

    // Every item of the manifest exactly once, in its category.
    const auto mails = mailsByBody(data);
    std::map<std::string, int> items, stored;
    long missing = 0, twice = 0, misplaced = 0, known = 0;
    for (const soak::Item& item : channel.manifest()) {
        ++items[item.kind];
        const auto it = mails.find(item.body);
        const std::size_t copies = it == mails.end() ? 0 : it->second.size();
        if (copies == 1) ++stored[item.kind];
        if (copies == 0 && missing++ < 5)
            std::printf("FAILED: not stored: %s %s\n", item.kind.c_str(), item.bulletinId.c_str());
        if (copies > 1 && twice++ < 5)
            std::printf("FAILED: stored %zu times: %s %s\n", copies, item.kind.c_str(),
                        item.bulletinId.c_str());
        if (copies == 1 && it->second.front().rfind(item.category + "/", 0) != 0 && misplaced++ < 5)
            std::printf("FAILED: %s stored as %s\n", item.bulletinId.c_str(), it->second.front().c_str());
        known += static_cast<long>(copies);
    }
    long all = 0;
    for (const auto& [body, paths] : mails) all += static_cast<long>(paths.size());
    for (const auto& [kind, n] : items)
        std::printf("%s: %d sent whole, %d stored once\n", kind.c_str(), n, stored[kind]);
    std::printf("%ld mail files, %ld of the manifest; %ld sample rounds played\n", all, known,
                channel.sampleRounds());
    if (missing || twice || misplaced) ok = false;

    const storecheck::Problems problems = storecheck::storeProblems(data);
    for (std::size_t i = 0; i < problems.size() && i < 10; ++i)
        std::printf("FAILED: %s\n", problems[i].c_str());
    if (!problems.empty()) ok = false;

    std::printf("%s\n", ok ? "soak: flat, and every item stored once" : "soak: FAILED");
    if (o.dir.empty() && !o.keep) {
        std::error_code ec;
        fs::remove_all(data, ec);
        if (!outputs.empty()) fs::remove_all(outputs, ec);
    } else {
        std::printf("data directory: %s\n", data.c_str());
        if (!outputs.empty()) std::printf("database and broker: %s\n", outputs.c_str());
    }
    return ok ? 0 : 1;
}
