// What the table of modulo-128 links costs the per-frame path: every frame
// of the bundled sample through processFrame (the --plain output to
// /dev/null) with the table empty, as on a channel of modulo-8 sessions,
// and full, 256 pairs none of which the sample's frames belong to, so that
// each I, S and U frame is looked for among all of them. And the Dire Wolf
// capture of a modulo-128 and a modulo-8 session (tests/data) played over
// and over with the spy on. One iteration is one pass; read `frames/s`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_processing.h"
#include "bench_program.h"

namespace {

// A SABME frame from a pair of its own: "DL" and four letters, to DB0BOX.
std::vector<uint8_t> sabmeOfPair(int k) {
    std::string call = "DL";
    for (int d = 0; d < 4; ++d, k /= 26) call += static_cast<char>('A' + k % 26);
    const std::string to = "DB0BOX";
    std::vector<uint8_t> f = {0x00};
    for (std::size_t i = 0; i < 6; ++i) f.push_back(static_cast<uint8_t>((i < to.size() ? to[i] : ' ') << 1));
    f.push_back(0xE0);
    for (std::size_t i = 0; i < 6; ++i)
        f.push_back(static_cast<uint8_t>((i < call.size() ? call[i] : ' ') << 1));
    f.push_back(0x61);
    f.push_back(0x7F);
    return f;
}

void play(benchmark::State& state, const std::vector<std::vector<uint8_t>>& frames, bool fullTable,
          bool spy) {
    if (frames.empty()) {
        state.SkipWithError("capture missing");
        return;
    }
    bench::BenchProgram p(bench::Output::PlainDevNull);
    p.st.settings.Spy = spy;
    if (fullTable) {
        for (int k = 0; k < Modulo128LinkSlots; ++k) {
            const std::vector<uint8_t> f = sabmeOfPair(k);
            processFrame(p.st, f.data(), static_cast<int32_t>(f.size()));
        }
        if (p.st.links.count != Modulo128LinkSlots) {
            state.SkipWithError("the table did not fill");
            return;
        }
    }
    for (auto _ : state) {
        for (const auto& f : frames) {
            processFrame(p.st, f.data(), static_cast<int32_t>(f.size()));
            p.renderer->frameDone();
        }
        benchmark::DoNotOptimize(p.screen.cell(1, 1));
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(frames.size()),
                           benchmark::Counter::kIsRate);
}

const std::vector<std::vector<uint8_t>>& sample() {
    static const auto frames = bench::splitKiss(bench::readFile(bench::samplePath()));
    return frames;
}

const std::vector<std::vector<uint8_t>>& sessions() {
    static const auto frames = bench::splitKiss(
        bench::readFile(std::string(VESK_SOURCE_DIR) + "/tests/data/direwolf16_sessions.kiss"));
    return frames;
}

void BM_Modulo128_SampleTableEmpty(benchmark::State& s) { play(s, sample(), false, false); }
void BM_Modulo128_SampleTableFull(benchmark::State& s) { play(s, sample(), true, false); }
void BM_Modulo128_SessionsWithSpy(benchmark::State& s) { play(s, sessions(), false, true); }
void BM_Modulo128_SessionsWithSpyTableFull(benchmark::State& s) { play(s, sessions(), true, true); }

}  // namespace

BENCHMARK(BM_Modulo128_SampleTableEmpty)->Name(bench::ordered("Modulo128/sample_table_empty"));
BENCHMARK(BM_Modulo128_SampleTableFull)->Name(bench::ordered("Modulo128/sample_table_of_256_pairs"));
BENCHMARK(BM_Modulo128_SessionsWithSpy)->Name(bench::ordered("Modulo128/direwolf_sessions_spy_on"));
BENCHMARK(BM_Modulo128_SessionsWithSpyTableFull)
    ->Name(bench::ordered("Modulo128/direwolf_sessions_spy_on_table_of_256_pairs"));
