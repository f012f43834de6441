// The real program killed (SIGKILL) while it receives broadcast files, and
// run again on the same data directory. Chunks received more than two
// seconds before a kill are in the state files (or their file is stored),
// no bulletin is stored twice, and once the frames have all come again
// every file is stored exactly once, byte for byte, with no temporary file
// left behind (and, for two files whose rest comes once, no data or state
// file either).
//
// The random kills run VESKTERM_KILLS times (3 here; `make reliability` runs
// 100) from the seed VESKTERM_KILL_SEED (1).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "sample_channel.h"
#include "support/broadcast_builder.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"

namespace {

using Bytes = ax25::Bytes;
using pacsat::hex8;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string Settings = "Spy=true\r\nMailSpy=true\r\n";
const std::vector<std::string> Env = {"VESKTERM_FIXED_TIME=1996-12-21 09:05:07", "NO_COLOR=1"};

pacsat::Bulletin bulletin(uint32_t fileNumber, const std::string& id, std::size_t bodySize) {
    pacsat::Bulletin b;
    b.fileNumber = fileNumber;
    b.bulletinId = id;
    b.title = "Datei " + id;
    b.body.clear();
    for (std::size_t i = 0; i < bodySize; ++i)
        b.body.push_back(static_cast<char>('A' + (i * 11 + fileNumber) % 26));
    return b;
}

// One chunk of a broadcast file, as sent and as the receiver must keep it.
struct Chunk {
    std::size_t file = 0;
    uint32_t offset = 0;
    Bytes data;
};

// The KISS frame of a chunk of `file` (its number and bytes).
Bytes chunkFrame(const pacsat::Bulletin& b, const Bytes& file, const Chunk& c) {
    const bool last = c.offset + c.data.size() == file.size();
    return channel::broadcastFrame("DB0ABC-12", pacsat::frame(b.fileNumber, c.offset, c.data, last));
}

std::vector<Chunk> chunksOf(std::size_t index, const Bytes& file, std::size_t size) {
    std::vector<Chunk> out;
    for (std::size_t at = 0; at < file.size(); at += size) {
        const std::size_t n = std::min(size, file.size() - at);
        out.push_back(
            {index, static_cast<uint32_t>(at), Bytes(file.begin() + long(at), file.begin() + long(at + n))});
    }
    return out;
}

// What the data directory holds for a broadcast file and the mail store.
struct Store {
    std::string dir;

    std::string read(const std::string& name) const {
        std::string out;
        if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "rb")) {
            char buf[8192];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }

    // The ranges the state file of a file names.
    std::vector<std::pair<uint32_t, uint32_t>> ranges(uint32_t fileNumber) const {
        return pacsat::stateRanges(read("BBS/" + hex8(fileNumber) + ".$WR"));
    }
    // True when the state names the chunk's bytes and the data file holds them.
    bool holds(uint32_t fileNumber, const Chunk& c) const {
        const uint32_t end = c.offset + static_cast<uint32_t>(c.data.size()) - 1;
        bool named = false;
        for (const auto& [from, to] : ranges(fileNumber)) named = named || (from <= c.offset && end <= to);
        const std::string data = read("BBS/" + hex8(fileNumber) + ".$DT");
        return named && data.size() > end &&
               data.compare(c.offset, c.data.size(), std::string(c.data.begin(), c.data.end())) == 0;
    }
    // Every mail file below BBS/<category>/ with its bulletin ID.
    std::multimap<std::string, std::string> mailsById() const {
        std::multimap<std::string, std::string> out;
        if (!exists("BBS")) return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir + "/BBS")) {
            if (!e.is_regular_file() || e.path().parent_path() == dir + "/BBS") continue;
            const std::string name = e.path().filename();
            if (name.rfind("INDEX.", 0) == 0) continue;
            const std::string rel = std::filesystem::relative(e.path(), dir).string();
            const std::string mail = read(rel);
            const std::size_t at = mail.find("\r\nX-BBS-BID: ");
            const std::size_t end = at == std::string::npos ? at : mail.find("\r\n", at + 2);
            out.emplace(at == std::string::npos ? "" : mail.substr(at + 13, end - at - 13), rel);
        }
        return out;
    }
    std::string bodyOf(const std::string& rel) const {
        const std::string m = read(rel);
        const std::size_t end = m.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : m.substr(end + 4);
    }
    // Data, state and temporary files in BBS, and captures left in the directory.
    std::vector<std::string> leftOver() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/BBS")) {
            const std::string name = e.path().filename();
            for (const char* suffix : {".$DT", ".$WR", ".$WT", ".$$$"})
                if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0) out.push_back(name);
        }
        return out;
    }
};

// A run fed through a pipe, as a modem feeds it, until it is killed.
class FedRun {
public:
    explicit FedRun(const std::string& dir) : child_({"--plain", "--file", "-", "--dir", dir}, options()) {}
    bool send(const Bytes& payload) {
        const Bytes framed = ax25::kissFrame(payload);
        return writeAll(child_.stdinFd(), framed.data(), framed.size());
    }
    // SIGKILL, and the exit status.
    int kill() {
        child_.signal(SIGKILL);
        return child_.wait(10000);
    }
    std::string err() const { return child_.err; }

private:
    static Child::Options options() {
        Child::Options o;
        o.stdinPipe = true;
        o.stdoutPipe = false;
        o.env = Env;
        return o;
    }
    Child child_;
};

// A run over a KISS file to its end.
int runToEnd(const std::string& dir, const std::string& stream, std::string& err) {
    Child::Options o;
    o.stdoutPipe = false;
    o.env = Env;
    Child c({"--plain", "--file", stream, "--dir", dir}, o);
    const int code = c.wait(120000);
    err = c.err;
    return code;
}

struct KillTest : ::testing::Test {
    TempDir temp;
    Store store{temp.file("data")};
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a killed run's pipe: a write fails, no signal
        std::filesystem::create_directories(store.dir);
        temp.write("data/Vesk.Ini", Settings);
    }
};

TEST_F(KillTest, TwoFilesKilledInTheMiddleAreStoredOnceByTheNextRun) {
    const std::vector<pacsat::Bulletin> files = {bulletin(0x12A, "KILLA", 2800),
                                                 bulletin(0x12B, "KILLB", 2800)};
    std::vector<Bytes> bytes;
    std::vector<std::vector<Chunk>> chunks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bytes.push_back(pacsat::bulletinFile(files[i]));
        chunks.push_back(chunksOf(i, bytes[i], 100));
    }
    const std::size_t first = 12, late = 15;
    std::vector<Bytes> rest;
    {
        FedRun run(store.dir);
        for (std::size_t k = 0; k < first; ++k)
            for (std::size_t i = 0; i < files.size(); ++i)
                ASSERT_TRUE(run.send(chunkFrame(files[i], bytes[i], chunks[i][k])));
        // Within a second or so both states name what was sent.
        const auto until = Steady::now() + milliseconds(10000);
        auto sentWhole = [&] {
            for (std::size_t i = 0; i < files.size(); ++i)
                for (std::size_t k = 0; k < first; ++k)
                    if (!store.holds(files[i].fileNumber, chunks[i][k])) return false;
            return true;
        };
        while (!sentWhole() && Steady::now() < until) std::this_thread::sleep_for(milliseconds(50));
        ASSERT_TRUE(sentWhole()) << run.err();
        // A few more, then killed at once: these may or may not be kept.
        for (std::size_t k = first; k < late; ++k)
            for (std::size_t i = 0; i < files.size(); ++i)
                ASSERT_TRUE(run.send(chunkFrame(files[i], bytes[i], chunks[i][k])));
        EXPECT_EQ(run.kill(), 128 + SIGKILL);
    }
    EXPECT_TRUE(store.mailsById().empty());
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t k = 0; k < first; ++k)
            EXPECT_TRUE(store.holds(files[i].fileNumber, chunks[i][k])) << i << " " << k;

    for (std::size_t k = first; k < chunks[0].size(); ++k)
        for (std::size_t i = 0; i < files.size(); ++i)
            rest.push_back(chunkFrame(files[i], bytes[i], chunks[i][k]));
    ASSERT_TRUE(channel::writeKissFile(temp.file("rest.kiss"), rest));
    std::string err;
    ASSERT_EQ(runToEnd(store.dir, temp.file("rest.kiss"), err), 0) << err;
    const auto mails = store.mailsById();
    ASSERT_EQ(mails.size(), 2u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(mails.count(files[i].bulletinId), 1u) << files[i].bulletinId;
        EXPECT_EQ(store.bodyOf(mails.find(files[i].bulletinId)->second), files[i].body);
    }
    EXPECT_EQ(store.read("BBS/BID.MON").size(), 2 * 26u);
    EXPECT_EQ(store.leftOver(), std::vector<std::string>{});
}

int fromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// A long mixed run - the sample channel's sessions, bulletins and broadcast
// files, and six broadcast files of our own, two at a time, sent chunk by
// chunk in random order, every chunk twice - fed at a steady pace and
// killed at random moments. Our two files and the sample's take no more
// than the three slots, so what keeps their chunks is the state written
// while they are received. Each run takes up the stream a little before
// where the last one was killed, and goes round it again at its end.
TEST_F(KillTest, KilledAtRandomMomentsEveryFileIsStoredExactlyOnce) {
    const int kills = fromEnvironment("VESKTERM_KILLS", 3);
    std::mt19937 random(static_cast<uint32_t>(fromEnvironment("VESKTERM_KILL_SEED", 1)));
    constexpr std::size_t Files = 6, AtATime = 2;
    std::vector<pacsat::Bulletin> files;
    std::vector<Bytes> bytes;
    std::vector<std::vector<Chunk>> groups(Files / AtATime);
    for (uint32_t i = 0; i < Files; ++i) {
        files.push_back(bulletin(0x5000 + i, "RK" + std::to_string(i) + "DB0ABC",
                                 1500 + std::uniform_int_distribution<std::size_t>(0, 3500)(random)));
        bytes.push_back(pacsat::bulletinFile(files.back()));
        // At most 30 chunks: every one gets a range of its own if need be.
        const std::size_t size = bytes.back().size() / 29 + 1 > 120 ? bytes.back().size() / 29 + 1 : 120;
        for (const Chunk& c : chunksOf(i, bytes.back(), size))
            groups[i / AtATime].insert(groups[i / AtATime].end(), 2, c);
    }
    std::vector<Chunk> chunks;
    for (std::vector<Chunk>& g : groups) {
        std::shuffle(g.begin(), g.end(), random);
        chunks.insert(chunks.end(), g.begin(), g.end());
    }
    // The stream: the sample channel's rounds, each group of our chunks
    // spread through its own part of it.
    struct Frame {
        Bytes payload;
        int chunk = -1;
    };
    std::vector<Frame> sample;
    for (int round = 0; sample.size() < 12000; ++round)
        sampleRound(round, [&](const Bytes& p) { sample.push_back({p, -1}); });
    std::vector<std::size_t> at;  // before which frame of the sample each chunk goes
    const std::size_t part = sample.size() / groups.size();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<std::size_t> places;
        for (std::size_t k = 0; k < groups[g].size(); ++k)
            places.push_back(g * part + std::uniform_int_distribution<std::size_t>(0, part - 1)(random));
        std::sort(places.begin(), places.end());
        at.insert(at.end(), places.begin(), places.end());
    }
    std::vector<Frame> stream;
    for (std::size_t i = 0, c = 0; i < sample.size(); ++i) {
        for (; c < chunks.size() && at[c] == i; ++c)
            stream.push_back({chunkFrame(files[chunks[c].file], bytes[chunks[c].file], chunks[c]), int(c)});
        stream.push_back(sample[i]);
    }

    std::size_t position = 0, checked = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        const auto start = Steady::now();
        const auto killAt = start + milliseconds(std::uniform_int_distribution<int>(300, 4000)(random));
        std::vector<std::pair<int, Steady::time_point>> sent;  // our chunks and when they went
        {
            FedRun run(store.dir);
            while (Steady::now() < killAt) {
                for (int n = 0; n < 8; ++n, position = (position + 1) % stream.size()) {
                    if (!run.send(stream[position].payload)) break;
                    if (stream[position].chunk >= 0) sent.emplace_back(stream[position].chunk, Steady::now());
                }
                std::this_thread::sleep_for(milliseconds(5));
            }
            ASSERT_EQ(run.kill(), 128 + SIGKILL) << "kill " << kill << ": " << run.err();
        }
        const auto mails = store.mailsById();
        for (auto it = mails.begin(); it != mails.end(); it = mails.upper_bound(it->first))
            ASSERT_TRUE(it->first.empty() || mails.count(it->first) == 1)
                << "kill " << kill << ": " << it->first << " stored twice";
        for (const auto& [c, when] : sent) {
            if (killAt - when < milliseconds(2000)) continue;
            const Chunk& k = chunks[static_cast<std::size_t>(c)];
            const bool stored = mails.count(files[k.file].bulletinId) == 1;
            EXPECT_TRUE(stored || store.holds(files[k.file].fileNumber, k))
                << "kill " << kill << ": file " << k.file << " lost its chunk at " << k.offset;
            ++checked;
        }
        if (::testing::Test::HasFailure()) return;
        // What was in the pipe when it was killed comes again.
        position = (position + stream.size() - 40) % stream.size();
    }

    // Every frame once more, to the end of the file: everything complete.
    std::vector<Bytes> all;
    for (const Frame& f : stream) all.push_back(f.payload);
    ASSERT_TRUE(channel::writeKissFile(temp.file("all.kiss"), all));
    std::string err;
    ASSERT_EQ(runToEnd(store.dir, temp.file("all.kiss"), err), 0) << err;
    const auto mails = store.mailsById();
    for (auto it = mails.begin(); it != mails.end(); it = mails.upper_bound(it->first))
        EXPECT_TRUE(it->first.empty() || mails.count(it->first) == 1) << it->first << " stored twice";
    for (const pacsat::Bulletin& b : files) {
        ASSERT_EQ(mails.count(b.bulletinId), 1u)
            << b.bulletinId
            << (store.read("BBS/BID.MON").find(b.bulletinId) != std::string::npos ? " (logged)" : "")
            << " data " << store.read("BBS/" + hex8(b.fileNumber) + ".$DT").size() << " ranges "
            << store.ranges(b.fileNumber).size();
        EXPECT_EQ(store.bodyOf(mails.find(b.bulletinId)->second), b.body) << b.bulletinId;
    }
    // Chunks that come after their file was stored start it anew (as on
    // the air, to be dropped as a duplicate once complete): such partial
    // files may be left, of files stored; no temporary file is.
    for (const std::string& name : store.leftOver()) {
        EXPECT_TRUE(name.substr(8) == ".$DT" || name.substr(8) == ".$WR") << name;
        const uint32_t number = static_cast<uint32_t>(std::stoul(name.substr(0, 8), nullptr, 16));
        const bool ours = number >= 0x5000 && number < 0x5000 + files.size();
        const bool theSample = (number & 0xFFFFFF00u) == 0x2A00;
        EXPECT_TRUE(ours || theSample) << name;
    }
    std::printf("%d kills survived, %zu chunks checked that came more than 2 s before a kill\n", kills,
                checked);
}

}  // namespace
