// The frame database through the real program, read back with the sqlite3
// shell: every frame of the sample with its fields as the JSON lines give
// them and the stations they add up to; SIGKILLs during a long run leave a
// database that passes its integrity check and holds every frame received
// more than two seconds before each kill; a disk that runs full while the
// program writes: it goes on, the frames wait, and are written once space
// returns; files it cannot use end the start with 69; beyond the queue's
// bound on a live link the oldest frames are dropped, and the lines say so
// with their exact count.
//
// The kills run VESKTERM_DB_KILLS times (3 here; `make reliability` runs 20).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ax25_builder.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/kiss_server.h"
#include "support/program_output.h"
#include "support/requirement.h"
#include "support/small_tmpfs.h"

namespace {

using ax25::Bytes;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

const bool SigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
const std::string Sample = std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss";

// The rows of a query as JSON, through the sqlite3 shell.
json query(const std::string& db, const std::string& sql) {
    const ShellResult r = shell("sqlite3 -json '" + db + "' \"" + sql + "\" 2>&1");
    if (r.status != 0) return json{{"error", r.output}};
    return r.output.empty() ? json::array() : json::parse(r.output);
}

std::string scalar(const std::string& db, const std::string& sql) {
    std::string out = shell("sqlite3 '" + db + "' \"" + sql + "\" 2>&1").output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Bytes textFrame(const std::string& from, const std::string& text) {
    return ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui(from, "CQ", 0xF0, text))));
}

TEST(Database, TheShellReadsEveryFrameOfTheSampleWithItsFieldsAndItsStations) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir dir;
    // The same run writes the JSON lines, which the rows are held to.
    Child run({"--file", Sample, "--format", "json", "--aprs", "--no-store", "--dir", dir.path(), "--db",
               dir.file("frames.db")});
    ASSERT_EQ(run.wait(30000), 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), ax25::kissPayloadsOfFile(Sample).size());

    EXPECT_EQ(scalar(dir.file("frames.db"), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(dir.file("frames.db"), "PRAGMA user_version"), "1");
    const json rows =
        query(dir.file("frames.db"),
              "SELECT port, kiss, length, damaged, damage, source, destination, path, control, ns, nr,"
              " pid, hex(info) AS info, hex(raw) AS raw, aprs_type, aprs_latitude, aprs_longitude,"
              " aprs_symbol, aprs_comment, aprs_addressee, aprs_message FROM frames ORDER BY id");
    ASSERT_TRUE(rows.is_array()) << rows.dump();
    ASSERT_EQ(rows.size(), lines.size());

    std::map<std::string, int> framesBySource;
    int aprsRows = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const json j = json::parse(lines[i]);
        const json& r = rows[i];
        EXPECT_EQ(r["port"], j["port"]);
        EXPECT_EQ(r["kiss"], j["kiss"]);
        EXPECT_EQ(r["length"], j["length"]);
        EXPECT_EQ(r["damaged"].get<int>() != 0, j["damaged"].get<bool>());
        if (j.contains("damage")) {
            EXPECT_EQ(r["damage"], j["damage"]);
        }
        if (!j.contains("source")) {
            EXPECT_FALSE(r.contains("source") && !r["source"].is_null());
            EXPECT_FALSE(r["raw"].get<std::string>().empty() && j["length"].get<int>() > 0);
            continue;
        }
        ++framesBySource[j["source"].get<std::string>()];
        EXPECT_EQ(r["source"], j["source"]);
        EXPECT_EQ(r["destination"], j["destination"]);
        std::string path;
        for (const json& d : j["path"])
            path += (path.empty() ? "" : ",") + d["call"].get<std::string>() +
                    (d["repeated"].get<bool>() ? "*" : "");
        EXPECT_EQ(r["path"], path);
        EXPECT_EQ(r["control"], j["control"]);
        if (j.contains("ns")) {
            EXPECT_EQ(r["ns"], j["ns"]);
        }
        if (j.contains("nr")) {
            EXPECT_EQ(r["nr"], j["nr"]);
        }
        if (j.contains("pid")) {
            EXPECT_EQ(r["pid"], j["pid"]);
        }
        if (j.contains("info")) {
            std::string hex;
            for (unsigned char c : j["info"].get<std::string>()) {
                static const char* digits = "0123456789ABCDEF";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            EXPECT_EQ(r["info"], hex);
        }
        if (!j.contains("aprs")) {
            EXPECT_TRUE(!r.contains("aprs_type") || r["aprs_type"].is_null());
            continue;
        }
        ++aprsRows;
        const json& a = j["aprs"];
        EXPECT_EQ(r["aprs_type"], a["type"]);
        if (a.contains("latitude_deg") && !a["latitude_deg"].is_null()) {
            EXPECT_NEAR(r["aprs_latitude"].get<double>(), a["latitude_deg"].get<double>(), 1e-6);
            EXPECT_NEAR(r["aprs_longitude"].get<double>(), a["longitude_deg"].get<double>(), 1e-6);
        }
        if (a.contains("symbol")) {
            EXPECT_EQ(r["aprs_symbol"], a["symbol"]);
        }
        if (a.contains("addressee")) {
            EXPECT_EQ(r["aprs_addressee"], a["addressee"]);
        }
        if (a.contains("text")) {
            const bool message = a["type"] == "message" || a["type"] == "bulletin" || a["type"] == "ack";
            EXPECT_EQ(r[message ? "aprs_message" : "aprs_comment"], a["text"]);
        }
    }
    EXPECT_GT(aprsRows, 0);

    // Every station heard with the frames it sent.
    const json stations = query(dir.file("frames.db"), "SELECT call, frames FROM stations ORDER BY call");
    ASSERT_EQ(stations.size(), framesBySource.size());
    for (const json& s : stations) EXPECT_EQ(s["frames"], framesBySource[s["call"].get<std::string>()]) << s;
}

TEST(Database, EachStationsRowIsWhatItsFramesAddUpToOverManyTransactions) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir dir;
    // The sample 16 times: more frames than one transaction holds.
    std::ifstream in(Sample, std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string repeated;
    for (int i = 0; i < 16; ++i) repeated += sample;
    dir.write("x16.kiss", repeated);
    const std::string db = dir.file("frames.db");
    Child run(
        {"--file", dir.file("x16.kiss"), "--plain", "--aprs", "--no-store", "--dir", dir.path(), "--db", db});
    ASSERT_EQ(run.wait(30000), 0) << run.err;
    ASSERT_EQ(scalar(db, "SELECT count(*) > 5000 FROM frames WHERE source IS NOT NULL"), "1");
    // Stations whose row differs from what their frames say: none.
    EXPECT_EQ(
        scalar(db,
               "SELECT group_concat(call) FROM stations s WHERE"
               " first_heard_us != (SELECT min(time_us) FROM frames WHERE source = s.call)"
               " OR last_heard_us != (SELECT max(time_us) FROM frames WHERE source = s.call)"
               " OR frames != (SELECT count(*) FROM frames WHERE source = s.call)"
               " OR bytes != (SELECT sum(length) FROM frames WHERE source = s.call)"
               " OR (last_port, last_destination, last_path) != (SELECT port, destination, path FROM frames"
               "   WHERE source = s.call ORDER BY id DESC LIMIT 1)"
               " OR (latitude, longitude, position_us, symbol, comment) IS NOT (SELECT aprs_latitude,"
               "   aprs_longitude, time_us, aprs_symbol, aprs_comment FROM frames WHERE source = s.call"
               "   AND aprs_type IN ('position', 'mic_e', 'weather') AND aprs_latitude IS NOT NULL"
               "   ORDER BY id DESC LIMIT 1)"),
        "");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM stations WHERE latitude IS NOT NULL AND comment != ''"), "1");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM stations"),
              scalar(db, "SELECT count(DISTINCT source) FROM frames"));
}

TEST(Database, AFileItCannotUseEndsTheStartWith69AndOneLine) {
    TempDir dir;
    ::mkdir(dir.file("a-directory").c_str(), 0755);
    dir.write("not-a-database", std::string(4096, 'x'));
    const bool shellThere = haveTool("sqlite3");
    if (shellThere) shell("sqlite3 '" + dir.file("newer.db") + "' 'PRAGMA user_version=7'");
    if (shellThere) shell("sqlite3 '" + dir.file("other.db") + "' 'CREATE TABLE t(x)'");
    struct Case {
        std::string file, reason;
    };
    std::vector<Case> cases = {
        {"a-directory", ""}, {"not-a-database", "file is not a database"}, {"no/such/dir.db", ""}};
    if (shellThere) {
        cases.push_back({"newer.db", "made by a newer veskterm (schema version 7"});
        cases.push_back({"other.db", "holds tables of another program"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Child run({"--file", Sample, "--plain", "--dir", dir.path(), "--db", dir.file(c.file)});
        EXPECT_EQ(run.wait(10000), 69);
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("--db " + dir.file(c.file) + ": " + c.reason), std::string::npos) << run.err;
        // Checked before the module start-up: nothing was written.
        EXPECT_FALSE(dir.exists("Vesk.Ini"));
    }
}

// The program on a KISS TCP modem with --db, fed frames "n <number>." at a
// steady pace until it is killed.
struct FedRun {
    KissServer modem;
    std::unique_ptr<Child> program;
    int link = -1;

    FedRun(const std::string& dir, const std::string& db) {
        program = std::make_unique<Child>(
            std::vector<std::string>{"--tcp", "127.0.0.1:" + std::to_string(modem.port), "--plain",
                                     "--no-store", "--dir", dir, "--db", db});
        link = modem.accept(10000);
    }
    ~FedRun() {
        if (link >= 0) ::close(link);
    }
};

int fromEnvironment(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

TEST(Database, KilledAtRandomMomentsItPassesItsCheckAndKeepsWhatCameTwoSecondsBefore) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    const int kills = fromEnvironment("VESKTERM_DB_KILLS", 3);
    std::mt19937 random(static_cast<unsigned>(fromEnvironment("VESKTERM_KILL_SEED", 1)));
    TempDir dir;
    const std::string db = dir.file("frames.db");
    int next = 0;
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        FedRun run(dir.path(), db);
        ASSERT_GE(run.link, 0);
        ASSERT_TRUE(run.program->waitFor("verbunden"));
        // 2.5 to 5 s of frames, 400 a second, then SIGKILL.
        const auto start = Steady::now();
        const auto end = start + std::chrono::milliseconds(2500 + random() % 2500);
        std::vector<std::pair<int, Steady::time_point>> sent;
        while (Steady::now() < end) {
            ASSERT_TRUE(channel::writeAll(run.link, textFrame("DL1ABC", "n " + std::to_string(next) + ".")));
            sent.emplace_back(next++, Steady::now());
            std::this_thread::sleep_for(std::chrono::microseconds(2500));
        }
        run.program->signal(SIGKILL);
        const auto killed = Steady::now();
        run.program->wait(5000);

        ASSERT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
        const std::string stored = scalar(db, "SELECT group_concat(CAST(info AS TEXT), '') FROM frames");
        int missing = 0, firstMissing = -1;
        for (const auto& [n, at] : sent) {
            if (killed - at <= std::chrono::seconds(2)) continue;
            if (stored.find("n " + std::to_string(n) + ".") == std::string::npos) {
                if (firstMissing < 0) firstMissing = n;
                ++missing;
            }
        }
        EXPECT_EQ(missing, 0) << "the first missing frame " << firstMissing;
    }
}

TEST(Database, AFullDiskHoldsTheFramesInTheQueueAndTheyAreWrittenOnceSpaceReturns) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir dir;
    SmallTmpfs disk(dir.file("disk"), "1m");
    REQUIRE_OR_SKIP(disk.mounted(), disk.reason());
    const std::string db = disk.path() + "/frames.db";
    FedRun run(dir.path(), db);
    ASSERT_GE(run.link, 0);
    ASSERT_TRUE(run.program->waitFor("verbunden"));
    ASSERT_TRUE(channel::writeAll(run.link, textFrame("DL1ABC", "before the disk ran full")));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(disk.fill());

    // Frames of 200 bytes while the disk is full; the monitor shows them all.
    constexpr int Frames = 300;
    for (int i = 0; i < Frames; ++i) {
        ASSERT_TRUE(channel::writeAll(
            run.link, textFrame("DL2XYZ", "full " + std::to_string(i) + "." + std::string(190, 'x'))));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(run.program->waitFor("full 299."));
    EXPECT_TRUE(run.program->waitFor("database or disk is full", 5000)) << run.program->out;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM frames WHERE source = 'DL2XYZ'"), "0");

    ASSERT_TRUE(disk.empty());
    EXPECT_TRUE(run.program->waitFor(": wieder geschrieben", 5000)) << run.program->out;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM frames WHERE source = 'DL2XYZ'"), std::to_string(Frames));
    EXPECT_EQ(scalar(db, "SELECT count(DISTINCT info) FROM frames"), std::to_string(Frames + 1));
    run.program->signal(SIGTERM);
    EXPECT_EQ(run.program->wait(10000), 0);
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
}

TEST(Database, BeyondTheQueuesBoundOnALiveLinkTheOldestAreDroppedAndOneLineCountsThem) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir dir;
    const std::string db = dir.file("frames.db");
    FedRun run(dir.path(), db);
    ASSERT_GE(run.link, 0);
    ASSERT_TRUE(run.program->waitFor("verbunden"));
    // The sqlite3 shell holds the database's write lock until it commits.
    FILE* shell = ::popen(("sqlite3 '" + db + "'").c_str(), "w");
    ASSERT_NE(shell, nullptr);
    std::fputs("BEGIN EXCLUSIVE;\n", shell);
    std::fflush(shell);
    ASSERT_TRUE(channel::writeAll(run.link, textFrame("DL1ABC", "while the database is locked")));
    EXPECT_TRUE(run.program->waitFor("database is locked - neuer Versuch jede Sekunde", 5000));

    // 500 frames more than the queue holds; the monitor shows every one (its
    // lines are read as they come).
    constexpr int Frames = 10'499;
    for (int i = 0; i < Frames; ++i) {
        ASSERT_TRUE(channel::writeAll(run.link, textFrame("DL2XYZ", "locked " + std::to_string(i) + ".")));
        if (i % 500 == 499 || i == Frames - 1) {
            ASSERT_TRUE(run.program->waitFor("locked " + std::to_string(i) + "."));
        }
    }
    EXPECT_TRUE(run.program->waitFor(
        "Datenbank " + db + ": Warteschlange voll (10000 Frames), die \xC3\xA4ltesten werden verworfen"));

    std::fputs("COMMIT;\n", shell);
    EXPECT_EQ(::pclose(shell), 0);
    EXPECT_TRUE(run.program->waitFor("Datenbank " + db + ": 500 Frames verworfen, es wird wieder geschrieben",
                                     10000));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM frames"), "10000");
    EXPECT_EQ(scalar(db, "SELECT CAST(info AS TEXT) FROM frames ORDER BY id LIMIT 1"), "locked 499.");
    run.program->signal(SIGTERM);
    EXPECT_EQ(run.program->wait(10000), 0);
    // Said once each.
    const std::string& out = run.program->out;
    EXPECT_EQ(out.find("Warteschlange voll", out.find("Warteschlange voll") + 1), std::string::npos);
    EXPECT_EQ(out.find("Frames verworfen", out.find("Frames verworfen") + 1), std::string::npos);
}

TEST(Database, ALiveLinkAtFullSpeedEndsWithTheCountOfWhatTheDatabaseMissed) {
    REQUIRE_OR_SKIP(haveTool("sqlite3"), "the sqlite3 shell (package sqlite3)");
    TempDir dir;
    const std::string db = dir.file("frames.db");
    std::ifstream in(Sample, std::ios::binary);
    const std::string round((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int Rounds = 150;  // 338 frames each
    std::string stream;
    for (int i = 0; i < Rounds; ++i) stream += round;

    // Standard input from a pipe is a live link: it is read as it comes and
    // never waits for the database.
    Child::Options options;
    options.stdinPipe = true;
    options.stdoutPipe = false;
    Child program({"--file", "-", "--plain", "--no-store", "--dir", dir.path(), "--db", db, "--db-days", "0"},
                  options);
    std::thread feeder([&] {
        for (std::size_t at = 0; at < stream.size();) {
            const ssize_t n = ::write(program.stdinFd(), stream.data() + at, stream.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        program.closeStdin();
    });
    const int status = program.wait(60000);
    feeder.join();
    ASSERT_EQ(status, 0) << program.err;
    const int stored = std::stoi(scalar(db, "SELECT count(*) FROM frames"));
    int dropped = 0;
    std::smatch m;
    if (std::regex_search(program.err, m,
                          std::regex("veskterm: Datenbank [^:]*: ([0-9]+) Frames verworfen\n")))
        dropped = std::stoi(m[1].str());
    EXPECT_EQ(stored + dropped, 338 * Rounds) << program.err;
    EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
