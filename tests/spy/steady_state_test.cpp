// The spy allocates nothing on the heap per frame: 20 busy pairs exchange
// varied I frames (with repeats and lost frames) while Spy and MailSpy are
// on, spy files are written and bulletins of both start-line forms are
// captured and handed over, all inside the counted window.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spy_fixture.h"
#include "support/allocation_counter.h"

namespace {

using namespace spytest;

// Counts what it is given and removes the data file as a store does,
// without touching the heap.
class CountingSink : public BulletinSink {
public:
    explicit CountingSink(const DataDir& dir) : dir_(dir) {}
    int withId = 0;
    int withoutId = 0;
    MailResult storeBulletin(std::string_view basePath, std::string_view, FileHeaderInfo& header) override {
        ++(header.bulletinId.empty() ? withoutId : withId);
        Text<80> name(basePath);
        name.append(".$DT");
        dir_.remove(name);
        return MailResult::Stored;
    }

private:
    const DataDir& dir_;
};

struct PlannedFrame {
    FrameInfo info;
    std::string body;
    FrameSequence sequence;
};

std::string pairCall(int i) { return "DL" + std::to_string(i % 10) + "A" + static_cast<char>('A' + i); }
std::string peerCall(int i) { return "DB0" + std::string(1, static_cast<char>('A' + i)) + "X"; }

// The texts one pair sends in one pass: pair 0 a form 1 bulletin, pair 1 a
// form 2 bulletin, the others chat. Every text names the pass, so that no
// pass repeats the one before.
std::vector<std::string> texts(int pair, int direction, int pass) {
    const std::string tag =
        " p" + std::to_string(pass) + " #" + std::to_string(pair) + "/" + std::to_string(direction);
    std::vector<std::string> out;
    if (direction == 0 && pair == 0) {
        std::vector<std::string> lines = {form1("ALL @EU", "0"), "Rundspruch" + tag,
                                          "*** Bulletin-ID: " + std::to_string(4000 + pass) + "DB0XX ***",
                                          "Text" + tag, "Ende" + tag};
        // The count announces exactly these lines.
        std::size_t n = 0;
        for (const std::string& l : lines) n += l.size();
        lines[0] = form1("ALL @EU", std::to_string(n));
        for (const std::string& l : lines) out.push_back(l + "\r");
    } else if (direction == 0 && pair == 1) {
        const std::string body = "Inhalt" + tag;
        for (const std::string& l :
             {form2(std::to_string(body.size())), "Subj: Kurz" + tag, std::string(), body})
            out.push_back(l + "\r");
    }
    while (out.size() < 24) out.push_back("Zeile " + std::to_string(out.size()) + tag + "\r");
    return out;
}

std::vector<PlannedFrame> plan(int pass, std::vector<int>& nextNs) {
    std::vector<PlannedFrame> frames;
    std::vector<std::vector<std::string>> all;
    for (int pair = 0; pair < 20; ++pair)
        for (int direction = 0; direction < 2; ++direction) all.push_back(texts(pair, direction, pass));
    for (std::size_t k = 0; k < 24; ++k) {
        for (int pair = 0; pair < 20; ++pair) {
            for (int direction = 0; direction < 2; ++direction) {
                const int stream = pair * 2 + direction;
                const int ns = nextNs[static_cast<std::size_t>(stream)];
                nextNs[static_cast<std::size_t>(stream)] = (ns + 1) % 8;
                // Pairs 2 and up lose a frame now and then, and send one twice.
                if (pair >= 2 && (k + static_cast<std::size_t>(pair)) % 11 == 0) continue;
                const std::string from = direction == 1 ? pairCall(pair) : peerCall(pair);
                const std::string to = direction == 1 ? peerCall(pair) : pairCall(pair);
                PlannedFrame f{frameInfo(from, to, iControl(0, ns)), all[static_cast<std::size_t>(stream)][k],
                               numberedAs(ns)};
                frames.push_back(f);
                if (pair >= 2 && k % 7 == 3) frames.push_back(f);
            }
        }
    }
    return frames;
}

long spyBytesOnDisk(const SpyFixture& f) {
    long total = 0;
    for (int pair = 0; pair < 20; ++pair) {
        const std::string name =
            "SPY/" + std::to_string(connectionIdOf(peerCall(pair), pairCall(pair))) + ".TXT";
        struct stat sb {};
        if (::stat(f.temp.file(name).c_str(), &sb) == 0) total += sb.st_size;
    }
    return total;
}

TEST(SteadyState, TwentyBusyPairsAllocateNothing) {
    SpyFixture f;
    CountingSink sink(f.dir);
    SpyEnv env{f.dir, f.screen, f.settings, f.status, sink, f.title, f.version};
    std::vector<int> nextNs(40, 0);
    std::vector<std::vector<PlannedFrame>> passes;
    for (int pass = 0; pass < 4; ++pass) passes.push_back(plan(pass, nextNs));

    // Warm-up: the pairs are opened, their files and the index made.
    for (const PlannedFrame& p : passes[0])
        spyFrame(*f.st, env, p.info, p.sequence,
                 ByteReader(reinterpret_cast<const uint8_t*>(p.body.data()), p.body.size()), f.now);
    ASSERT_EQ(f.st->openSpyCount, 20);
    flushSpyFiles(*f.st, env);

    const long bytesBefore = spyBytesOnDisk(f);
    const int withIdBefore = sink.withId, withoutIdBefore = sink.withoutId;
    const int32_t startedBefore = f.st->bulletinsStarted;
    long frames = 0;
    AllocationCounter::start();
    for (std::size_t pass = 1; pass < passes.size(); ++pass) {
        for (const PlannedFrame& p : passes[pass]) {
            spyFrame(*f.st, env, p.info, p.sequence,
                     ByteReader(reinterpret_cast<const uint8_t*>(p.body.data()), p.body.size()), f.now);
            ++frames;
        }
    }
    flushSpyFiles(*f.st, env);  // the link falls idle
    const long allocations = AllocationCounter::stop();
    EXPECT_EQ(allocations, 0) << allocations << " heap allocations in " << frames << " frames";
    if (allocations != 0) AllocationCounter::printTraces();

    EXPECT_GT(spyBytesOnDisk(f) - bytesBefore, frames * 5) << "spy files were written";
    EXPECT_GE(sink.withId - withIdBefore, 2) << "form 1 bulletins were handed over";
    EXPECT_GE(sink.withoutId - withoutIdBefore, 2) << "form 2 bulletins were handed over";
    EXPECT_GE(f.st->bulletinsStarted - startedBefore, 4);
    EXPECT_GT(f.direction(3, 1).lost, 0) << "lost frames were met";
    EXPECT_GT(f.direction(3, 1).grossFrames, f.direction(3, 1).netFrames) << "repeats were met";
    f.closeAll();
}

}  // namespace
