// The per-frame path allocates nothing on the heap once it has warmed up:
// a monitor left running for weeks on a small board must not fragment its
// heap, and replaying a capture of hundreds of thousands of frames must not
// pay for an allocation per frame.
//
// The channel is the sample channel: the bundled sample (its first three
// rounds) warms the program up, then further rounds are counted. Every round
// brings new bulletins (a broadcast file in three chunks, a DieBox and an
// FBB bulletin read in connected sessions, each with its own number,
// bulletin ID and text) and new session texts, so that with Spy, MailSpy and
// BCRx on the counted frames store mails, write spy files and capture
// bulletins rather than meeting repeats and known IDs.
//
// This file is the one of the display tests that counts allocations
// (support/allocation_counter.h replaces the program's allocation
// functions and counts only while asked to).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_processing.h"
#include "app/program_state.h"
#include "app/web_hooks.h"
#include "decoders/modulo128_links.h"
#include "display/replay.h"
#include "platform/files.h"
#include "platform/renderer.h"
#include "sample_channel.h"
#include "serve/host_check.h"
#include "serve/http_server.h"
#include "serve/web_publisher.h"
#include "serve/web_site.h"
#include "support/allocation_counter.h"
#include "support/ax25_builder.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"
#include "support/http_client.h"

namespace {

using ax25::Bytes;

// The program as --plain runs it: no keyboard, a silent speaker, the plain
// renderer writing to /dev/null, and a temporary data directory.
struct PlainProgram {
    TempDir temp;
    DataDir dir;
    FixedClock clock;
    std::unique_ptr<Keyboard> keyboard = makeNoKeyboard();
    std::unique_ptr<Speaker> speaker = makeSilentSpeaker();
    TextScreen screen{25};
    ProgramState st{Platform{screen, *keyboard, *speaker, clock, dir, nullptr}};
    int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::unique_ptr<Renderer> renderer;

    PlainProgram() {
        if (!dir.openPath(temp.path())) throw std::runtime_error("cannot open temp dir");
        if (nullFd < 0) throw std::runtime_error("cannot open /dev/null");
        renderer = makePlainRenderer(screen, PlainOptions{nullFd, false, false});
        st.ProgramTitle = "Vesk/Dos/KISS";
        st.ProgramVersion = "9.11.96 960726";
    }
    ~PlainProgram() {
        renderer.reset();
        closeSpyFiles(st.spy, st.spyEnv);
        closeReplayFile(st.replay, st.io.console);
        ::close(nullFd);
    }
    void play(const std::vector<Bytes>& frames) {
        for (const Bytes& f : frames) {
            processFrame(st, f.data(), static_cast<int32_t>(f.size()));
            renderer->frameDone();
        }
    }
};

// Prints where one recorded allocation came from: function, file and line
// of each frame in the test program (through addr2line), else the raw
// backtrace.
void printTrace(const AllocationCounter::Trace& t) {
    std::fprintf(stderr, "--- allocation of %zu bytes at:\n", t.size);
    std::string cmd = "addr2line -C -f -i -p -e /proc/" + std::to_string(::getpid()) + "/exe";
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&printTrace), &self) == 0) self.dli_fbase = nullptr;
    bool any = false;
    for (int i = 1; i < t.depth; ++i) {  // frame 0 is the hook itself
        Dl_info info{};
        if (::dladdr(t.frames[i], &info) == 0 || info.dli_fbase == nullptr) continue;
        if (info.dli_fbase != self.dli_fbase) continue;  // a shared library
        char offset[32];
        std::snprintf(offset, sizeof offset, " 0x%lx",
                      static_cast<unsigned long>(static_cast<char*>(t.frames[i]) -
                                                 static_cast<char*>(info.dli_fbase) - 1));
        cmd += offset;
        any = true;
    }
    std::fflush(stderr);
    if (!any || std::system((cmd + " 1>&2").c_str()) != 0) ::backtrace_symbols_fd(t.frames, t.depth, 2);
}

// Files below a directory of the data directory whose names end in `ending`,
// and the bytes they hold.
struct FilesSeen {
    int count = 0;
    long bytes = 0;
};
FilesSeen filesIn(const TempDir& temp, const std::string& directory, const std::string& ending) {
    FilesSeen seen;
    DIR* d = ::opendir(temp.file(directory).c_str());
    if (!d) return seen;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < ending.size() ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        struct stat sb {};
        if (::stat(temp.file(directory + "/" + name).c_str(), &sb) != 0) continue;
        ++seen.count;
        seen.bytes += sb.st_size;
    }
    ::closedir(d);
    return seen;
}

struct Config {
    const char* name;
    void (*apply)(PlainProgram&);
    // Spy, MailSpy and BCRx are on: the counted rounds must store mails,
    // write spy files and capture bulletins.
    bool storing = false;
};

const Config kConfigs[] = {
    {"defaults", [](PlainProgram&) {}},
    {"spy, bulletins and broadcast files, every frame and body shown",
     [](PlainProgram& p) {
         Settings& s = p.st.settings;
         s.OnlyDataFrames = false;
         s.Binaer = true;
         s.COMP = true;
         s.Spy = true;
         s.MailSpy = true;
         s.BCRx = true;
     },
     true},
    {"header and data searches that beep",
     [](PlainProgram& p) {
         Settings& s = p.st.settings;
         s.OnlyDataFrames = false;
         s.SuchHeader = SearchMode::Exclude;
         s.SuchHeaderString = "NOCALL";
         s.SuchData = 3;  // neither include nor exclude: filters nothing, beeps on a hit
         s.SuchDataString = "e";
     }},
    {"replay file of text frames",
     [](PlainProgram& p) {
         p.st.settings.OnlyDataFrames = false;
         setReplayMode(p.st.replay, p.st.io.dir, p.screen, ReplayMode::TextFrames, Str255("text.rpl"));
     }},
    {"replay file of all other frames",
     [](PlainProgram& p) {
         p.st.settings.OnlyDataFrames = false;
         p.st.settings.Binaer = true;
         setReplayMode(p.st.replay, p.st.io.dir, p.screen, ReplayMode::OtherFrames, Str255("other.rpl"));
     }},
};

constexpr int WarmUpRounds = 3;  // the bundled sample
constexpr long CountedFrames = 3000;

TEST(SteadyState, FrameProcessingAllocatesNothing) {
    const auto warmUp =
        ax25::kissPayloadsOfFile(std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss");
    ASSERT_GE(warmUp.size(), 200u);
    std::vector<std::vector<Bytes>> rounds;
    long frameCount = 0;
    for (int round = WarmUpRounds; frameCount < CountedFrames; ++round) {
        rounds.emplace_back();
        frameCount += sampleRound(round, [&](const Bytes& p) { rounds.back().push_back(p); });
    }
    const auto countedRounds = static_cast<int32_t>(rounds.size());

    for (const Config& config : kConfigs) {
        SCOPED_TRACE(config.name);
        PlainProgram p;
        config.apply(p);
        // Warm-up: whatever is set up once on first use is (the directories,
        // the indexes, the bulletin-ID log, the pairs of the table).
        p.play(warmUp);

        long countedBefore = 0;
        for (int32_t c : p.st.display.ProtocolCounters) countedBefore += c;
        const FilesSeen mailsBefore = filesIn(p.temp, "BBS/ALL", ".Txt");
        const FilesSeen spyBefore = filesIn(p.temp, "SPY", ".TXT");
        const int32_t broadcastBefore = p.st.mail.broadcastMailCount;
        const int32_t startedBefore = p.st.spy.bulletinsStarted;
        const int32_t mailedBefore = p.st.spy.bulletinsMailed;

        AllocationCounter::start();
        for (const auto& round : rounds) p.play(round);
        const long allocations = AllocationCounter::stop();

        long countedAfter = 0;
        for (int32_t c : p.st.display.ProtocolCounters) countedAfter += c;
        EXPECT_GT(countedAfter - countedBefore, frameCount / 4) << "the frames were not displayed";
        EXPECT_EQ(allocations, 0) << allocations << " heap allocations in " << frameCount << " frames";
        for (int i = 0; i < AllocationCounter::traceCount; ++i) printTrace(AllocationCounter::traces[i]);
        if (!config.storing) continue;

        // Each counted round completes its broadcast file, and the spy hands
        // over the bulletins of the round before when their ring places are
        // needed again: every one of them is a new mail under BBS/ALL.
        const int32_t broadcasts = p.st.mail.broadcastMailCount - broadcastBefore;
        const int32_t mailed = p.st.spy.bulletinsMailed - mailedBefore;
        EXPECT_EQ(broadcasts, countedRounds) << "broadcast files stored";
        EXPECT_GE(p.st.spy.bulletinsStarted - startedBefore, 2 * countedRounds - 2) << "bulletins captured";
        EXPECT_GE(mailed, 2 * countedRounds - 2) << "captured bulletins stored";
        const FilesSeen mailsAfter = filesIn(p.temp, "BBS/ALL", ".Txt");
        EXPECT_EQ(mailsAfter.count - mailsBefore.count, broadcasts + mailed) << "mail files under BBS/ALL";
        const FilesSeen spyAfter = filesIn(p.temp, "SPY", ".TXT");
        EXPECT_GT(spyAfter.bytes - spyBefore.bytes, 500L * countedRounds) << "spy files grew";
    }
}

// Sessions of modulo 128 cost no allocation either: the table of links is
// full (256 pairs, new ones taking the place of the least recently heard),
// pairs are marked by their frames and given up again, and the extended
// sessions' frames are read with their two control bytes, shown with the
// lines after SABME and XID, and spied.
TEST(SteadyState, Modulo128SessionsAndAFullTableAllocateNothing) {
    using namespace ax25;
    const auto payload = [](const Frame& f) { return kissPayload(frameBytes(f)); };
    const auto pair = [](int k) {
        std::string call = "DL";
        for (int d = 0; d < 4; ++d, k /= 26) call += static_cast<char>('A' + k % 26);
        return call;
    };
    // A round: a new pair set up, an XID exchanged, sixteen I frames each
    // way of one of five sessions, a session that was not set up marked
    // and ended, an old pair heard again.
    const auto round = [&](int r) {
        std::vector<Bytes> frames;
        const std::string user = pair(1000 + r), box = "DB0BOX", busy = pair(r % 5);
        frames.push_back(payload(command(user, box, ctlSABME())));
        Frame xid = response(box, user, ctlXID());
        xid.info = {0x82, 0x80, 0x00, 0x08, 0x03, 0x03, 0x80, 0xA8, 0x22, 0x08, 0x01, 0x20};
        frames.push_back(payload(xid));
        for (int k = 0; k < 16; ++k) {
            const int ns = (r * 16 + k) % 128;
            frames.push_back(
                payload(iFrame128(busy, box, ns, ns, 0xF0, "Zeile " + std::to_string(ns) + " der Runde\r")));
            frames.push_back(payload(response(box, busy, ctlRR128((ns + 1) % 128))));
        }
        const std::string unseen = pair(2000 + r % 7);
        frames.push_back(payload(response(box, unseen, ctlRR128(9))));
        frames.push_back(payload(iFrame128(unseen, box, 9, 3, 0xF0, "mitten drin\r")));
        frames.push_back(payload(command(unseen, box, ctlDISC())));
        frames.push_back(payload(response(box, pair(r * 37 % 256), ctlRR128(1))));
        return frames;
    };

    PlainProgram p;
    p.st.settings.OnlyDataFrames = false;
    p.st.settings.Spy = true;
    std::vector<Bytes> warmUp =
        ax25::kissPayloadsOfFile(std::string(VESK_SOURCE_DIR) + "/tests/data/direwolf16_sessions.kiss");
    for (int k = 0; k < Modulo128LinkSlots; ++k)
        warmUp.push_back(payload(command(pair(k), "DB0BOX", ctlSABME())));
    for (int r = 0; r < 5; ++r)
        for (const Bytes& f : round(r)) warmUp.push_back(f);
    p.play(warmUp);
    // Full but for the place the ended session left.
    ASSERT_EQ(p.st.links.count, Modulo128LinkSlots - 1);

    std::vector<std::vector<Bytes>> rounds;
    long frameCount = 0;
    for (int r = 5; r < 45; ++r) {
        rounds.push_back(round(r));
        frameCount += static_cast<long>(rounds.back().size());
    }
    const FilesSeen spyBefore = filesIn(p.temp, "SPY", ".TXT");
    AllocationCounter::start();
    for (const auto& r : rounds) p.play(r);
    const long allocations = AllocationCounter::stop();
    EXPECT_EQ(allocations, 0) << allocations << " heap allocations in " << frameCount << " frames";
    for (int i = 0; i < AllocationCounter::traceCount; ++i) printTrace(AllocationCounter::traces[i]);
    EXPECT_EQ(p.st.links.count, Modulo128LinkSlots - 1);
    EXPECT_GT(filesIn(p.temp, "SPY", ".TXT").bytes - spyBefore.bytes, 20L * frameCount / 4)
        << "spy files grew";
}

// The web view beside the program (--http): the loop tells it of each frame
// and publishes once a second; its server runs in threads of its own.
struct WebAttached {
    PlainProgram& p;
    WebOptions options;
    FakeLink link;
    std::unique_ptr<WebPublisher> publisher = std::make_unique<WebPublisher>(options, 0);
    HostCheck hosts{"127.0.0.1", {}};
    std::unique_ptr<WebSite> site =
        std::make_unique<WebSite>(WebConfig{options, Charset::Cp437, p.dir.fd()}, *publisher, hosts);
    std::unique_ptr<WebServer> server = std::make_unique<WebServer>(*site, *publisher);
    WebHooks hooks{*publisher};
    uint16_t port = 0;

    explicit WebAttached(PlainProgram& program) : p(program) {
        publisher->lineSink().chain(p.screen.sink());
        p.screen.setSink(&publisher->lineSink());
        std::string error;
        const int fd = WebServer::listenOn(options, error, port);
        if (fd < 0 || !server->start(fd, error)) throw std::runtime_error(error);
    }
    ~WebAttached() {
        server->stop();
        p.screen.setSink(nullptr);
    }
    void play(const std::vector<Bytes>& frames) {
        for (const Bytes& f : frames) {
            Ax25Frame frame;
            readFrame(p.st, ByteReader(f.data(), f.size()), frame);
            const Moment at = p.clock.moment();
            hooks.frameArrived(frame, at, true);
            processFrame(p.st, frame, at);
            hooks.frameShown();
            p.renderer->frameDone();
            p.clock.ms += 10;  // a hundred frames a second: a publication every hundred
            hooks.tick(p.st, link);
        }
    }
};

// Clients of the web view while the frames go through: streams that read
// the live lines and one that asks for every page over and over.
struct Clients {
    std::atomic<bool> stop{false};
    std::atomic<long> streamed{0};
    std::atomic<long> pages{0};
    std::vector<std::thread> threads;
    Clients(uint16_t port, int streams) {
        for (int i = 0; i < streams; ++i)
            threads.emplace_back([this, port] {
                const int fd = httpConnect(port);
                if (fd < 0) return;
                httpSend(fd, "GET /events HTTP/1.0\r\nHost: localhost\r\n\r\n");
                while (!stop) streamed += static_cast<long>(httpReadSome(fd, 50).size());
                ::close(fd);
            });
        threads.emplace_back([this, port] {
            const char* paths[] = {"/",        "/stations",     "/connections", "/plots",
                                   "/metrics", "/api/stations", "/api/status",  "/api/connections"};
            for (std::size_t k = 0; !stop; ++k)
                if (httpGet(port, paths[k % 8]).status == 200) ++pages;
        });
    }
    ~Clients() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
};

TEST(SteadyState, FrameProcessingWithTheWebViewAndItsClientsAllocatesNothing) {
    const auto warmUp =
        ax25::kissPayloadsOfFile(std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss");
    std::vector<std::vector<Bytes>> rounds;
    long frameCount = 0;
    for (int round = WarmUpRounds; frameCount < CountedFrames; ++round) {
        rounds.emplace_back();
        frameCount += sampleRound(round, [&](const Bytes& payload) { rounds.back().push_back(payload); });
    }
    PlainProgram p;
    kConfigs[1].apply(p);  // storing, every frame and body shown
    WebAttached web(p);
    Clients clients(web.port, 15);
    web.play(warmUp);
    for (int i = 0; i < 200 && clients.streamed < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const long streamedBefore = clients.streamed, pagesBefore = clients.pages;
    const uint64_t publishedBefore = web.publisher->version();
    AllocationCounter::start();
    for (const auto& round : rounds) web.play(round);
    const long allocations = AllocationCounter::stop();

    EXPECT_EQ(allocations, 0) << allocations << " heap allocations in " << frameCount << " frames";
    for (int i = 0; i < AllocationCounter::traceCount; ++i) printTrace(AllocationCounter::traces[i]);
    // It was published to and read all along.
    EXPECT_GE(web.publisher->version() - publishedBefore, static_cast<uint64_t>(frameCount / 100 - 1));
    for (int i = 0; i < 300 && clients.streamed == streamedBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(clients.streamed, streamedBefore);
    EXPECT_GT(clients.pages, pagesBefore);
    EXPECT_EQ(web.publisher->tables().stations.count() > 5, true);
}

}  // namespace
