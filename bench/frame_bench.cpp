// The per-frame path: every frame of the bundled sample through processFrame
// into the screen model, with and without the --plain output behind it.
// One iteration is one pass over the sample; frames/s is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/frame_processing.h"
#include "bench_program.h"
#include "display/replay.h"
#include "link/kiss.h"

namespace {

const std::vector<std::vector<uint8_t>>& sampleFrames() {
    static const auto frames = bench::splitKiss(bench::readFile(bench::samplePath()));
    return frames;
}

enum class Shown { Defaults, Everything, EverythingAndReplay };

void runFrames(benchmark::State& state, bench::Output output, Shown shown) {
    const auto& frames = sampleFrames();
    if (frames.empty()) {
        state.SkipWithError("sample capture missing");
        return;
    }
    bench::BenchProgram p(output);
    if (shown != Shown::Defaults) {
        Settings& s = p.st.settings;
        s.OnlyDataFrames = false;
        s.Binaer = true;
        s.COMP = true;
    }
    if (shown == Shown::EverythingAndReplay)
        setReplayMode(p.st.replay, p.st.io.dir, p.screen, ReplayMode::OtherFrames, Str255("bench.rpl"));

    int64_t bytes = 0;
    for (const auto& f : frames) bytes += static_cast<int64_t>(f.size());
    for (auto _ : state) {
        for (const auto& f : frames) {
            processFrame(p.st, f.data(), static_cast<int32_t>(f.size()));
            if (p.renderer) p.renderer->frameDone();
        }
        benchmark::DoNotOptimize(p.screen.cell(1, 1));
    }
    const auto n = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(n * bytes);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(frames.size()), benchmark::Counter::kIsRate);
}

// The raw byte stream through the KISS decoder and on into processFrame, as
// the receive loop does it (without the UART).
void BM_FramePath_KissStream(benchmark::State& state) {
    static const auto stream = bench::readFile(bench::samplePath());
    if (stream.empty()) {
        state.SkipWithError("sample capture missing");
        return;
    }
    bench::BenchProgram p(bench::Output::PlainDevNull);
    KissDecoder kiss;
    int64_t frames = 0;
    for (auto _ : state) {
        kiss.feedAll(stream.data(), stream.size(), [&](const uint8_t* f, int32_t n) {
            processFrame(p.st, f, n);
            p.renderer->frameDone();
            ++frames;
        });
        benchmark::DoNotOptimize(p.screen.cell(1, 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The first of the family is the one the others are compared with.
void BM_FramePath_PlainDevNull(benchmark::State& s) {
    runFrames(s, bench::Output::PlainDevNull, Shown::Defaults);
}
void BM_FramePath_ScreenOnly(benchmark::State& s) {
    runFrames(s, bench::Output::ScreenOnly, Shown::Defaults);
}
void BM_FramePath_PlainColour(benchmark::State& s) {
    runFrames(s, bench::Output::PlainColourDevNull, Shown::Defaults);
}
void BM_FramePath_PlainEverything(benchmark::State& s) {
    runFrames(s, bench::Output::PlainDevNull, Shown::Everything);
}
void BM_FramePath_PlainEverythingReplay(benchmark::State& s) {
    runFrames(s, bench::Output::PlainDevNull, Shown::EverythingAndReplay);
}

}  // namespace

BENCHMARK(BM_FramePath_PlainDevNull)->Name(bench::ordered("FramePath/plain_devnull"));
BENCHMARK(BM_FramePath_KissStream)->Name(bench::ordered("FramePath/kiss_stream_plain_devnull"));
BENCHMARK(BM_FramePath_ScreenOnly)->Name(bench::ordered("FramePath/screen_only"));
BENCHMARK(BM_FramePath_PlainColour)->Name(bench::ordered("FramePath/plain_colour"));
BENCHMARK(BM_FramePath_PlainEverything)->Name(bench::ordered("FramePath/plain_every_frame_shown"));
BENCHMARK(BM_FramePath_PlainEverythingReplay)
    ->Name(bench::ordered("FramePath/plain_every_frame_and_replay_file"));
