// The session spy alone: 20 busy pairs exchanging I frames of 80 bytes in
// both directions, every frame new, so that the rings fill and are written
// out in runs. One iteration is one frame; read `frames/s`. The counter
// `state_bytes` is the size of the spy's whole state record.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_program.h"
#include "spy/spy.h"

namespace {

class QuietStatus : public StatusHooks {
public:
    void drawStatus() override {}
    void pause(std::string_view) override {}
    int trafficWindowHeight() const override { return 21; }
};

class DroppingSink : public BulletinSink {
public:
    explicit DroppingSink(const DataDir& dir) : dir_(dir) {}
    MailResult storeBulletin(std::string_view basePath, std::string_view, FileHeaderInfo&) override {
        Text<80> name(basePath);
        name.append(".$DT");
        dir_.remove(name);
        return MailResult::Stored;
    }

private:
    const DataDir& dir_;
};

struct Planned {
    FrameInfo info;
    FrameSequence sequence;
    std::string body;
};

// 20 pairs x 2 directions x 64 frames (128 on a link of modulo 128, whose
// numbers then go round once), round robin.
std::vector<Planned> busyPairs(uint8_t modulus) {
    std::vector<Planned> out;
    const int perDirection = modulus == 128 ? 128 : 64;
    for (int k = 0; k < perDirection; ++k) {
        for (int pair = 0; pair < 20; ++pair) {
            for (int direction = 0; direction < 2; ++direction) {
                const std::string a = "DL" + std::to_string(pair % 10) + "A" + static_cast<char>('A' + pair);
                const std::string b = "DB0" + std::string(1, static_cast<char>('A' + pair)) + "X";
                Planned p;
                p.info.source = direction ? a : b;
                p.info.destination = direction ? b : a;
                p.info.control =
                    modulus == 128 ? "I0." + std::to_string(k) + "v" : "I0" + std::to_string(k % 8) + "v";
                p.sequence = FrameSequence{true, static_cast<uint8_t>(k % modulus), modulus};
                p.info.stamp = "21.12.1996  9:05.07";
                p.info.pid = 0xF0;
                p.body = "frame " + std::to_string(k) + " of " + a + ": ";
                p.body.resize(79, '.');
                p.body += "\r";
                out.push_back(p);
            }
        }
    }
    return out;
}

void runSpy(benchmark::State& state, bool spy, bool mailSpy, uint8_t modulus = 8) {
    bench::ScratchDir scratch;
    DataDir dir;
    if (!dir.openPath(scratch.path())) {
        state.SkipWithError("cannot open the scratch directory");
        return;
    }
    TextScreen screen(25);
    Settings settings;
    settings.Spy = spy;
    settings.MailSpy = mailSpy;
    QuietStatus status;
    DroppingSink sink(dir);
    const Text<90> title("Vesk/Dos/KISS"), version("9.11.96 960726");
    auto st = std::make_unique<SpyState>();
    clearConnectionTable(*st);
    const SpyEnv env{dir, screen, settings, status, sink, title, version};
    const LocalTime now{1996, 12, 21, 9, 5, 7, 0};
    const std::vector<Planned> frames = busyPairs(modulus);

    std::size_t i = 0;
    uint32_t turn = 0;
    std::vector<std::string> bodies;
    for (const Planned& p : frames) bodies.push_back(p.body);
    for (auto _ : state) {
        const Planned& p = frames[i];
        std::string& body = bodies[i];
        // Each turn of the plan changes every body, so nothing repeats.
        body[7] = static_cast<char>('A' + turn % 26);
        body[8] = static_cast<char>('A' + (turn / 26) % 26);
        spyFrame(*st, env, p.info, p.sequence,
                 ByteReader(reinterpret_cast<const uint8_t*>(body.data()), body.size()), now);
        if (++i == frames.size()) {
            i = 0;
            ++turn;
        }
    }
    closeAllConnections(*st, env, now);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["state_bytes"] = static_cast<double>(sizeof(SpyState));
}

void BM_SpyFilesAndMailSpy(benchmark::State& s) { runSpy(s, true, true); }
void BM_SpyFilesOnly(benchmark::State& s) { runSpy(s, true, false); }
void BM_SpyTableOnly(benchmark::State& s) { runSpy(s, false, false); }
void BM_SpyModulo128(benchmark::State& s) { runSpy(s, true, true, 128); }

}  // namespace

BENCHMARK(BM_SpyFilesAndMailSpy)->Name(bench::ordered("Spy/20_busy_pairs_files_and_mailspy"));
BENCHMARK(BM_SpyFilesOnly)->Name(bench::ordered("Spy/20_busy_pairs_files_only"));
BENCHMARK(BM_SpyTableOnly)->Name(bench::ordered("Spy/20_busy_pairs_table_only"));
BENCHMARK(BM_SpyModulo128)->Name(bench::ordered("Spy/20_busy_pairs_modulo128_files_and_mailspy"));
