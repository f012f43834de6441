// The screen model alone: writing a full line and scrolling the traffic
// window, as every displayed frame does several times. One item is one
// character written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "bench_program.h"

namespace {

// 79 characters: one traffic-window row without the wrap.
constexpr std::string_view Line =
    "fm DB0ABC-1 to DL1XYZ-2 via DB0RES* ctl I23+ pid F0 Hallo, wie geht es heute? ....";

static_assert(Line.size() >= 79);

enum class Kind { Own, Received, Number };

void runLines(benchmark::State& state, bench::Output output, Kind kind) {
    bench::BenchProgram p(output);
    TextScreen& screen = p.screen;
    const std::string_view line = Line.substr(0, 79);
    int64_t chars = 0;
    int32_t value = 0;
    for (auto _ : state) {
        switch (kind) {
            case Kind::Own:
                screen.write(line);
                chars += static_cast<int64_t>(line.size());
                break;
            case Kind::Received:
                screen.writeReceived(line);
                chars += static_cast<int64_t>(line.size());
                break;
            case Kind::Number:
                for (int i = 0; i < 8; ++i) screen.writeNumber(value++, 9);
                chars += 72;
                break;
        }
        // The cursor stands on the last row after the first screenful, so
        // every end of line scrolls the traffic window.
        screen.endLine();
        benchmark::DoNotOptimize(screen.cell(1, 1));
    }
    if (p.renderer) p.renderer->finish();
    state.SetItemsProcessed(chars);
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Write(benchmark::State& s) { runLines(s, bench::Output::ScreenOnly, Kind::Own); }
void BM_WriteReceived(benchmark::State& s) { runLines(s, bench::Output::ScreenOnly, Kind::Received); }
void BM_WriteNumber(benchmark::State& s) { runLines(s, bench::Output::ScreenOnly, Kind::Number); }
void BM_WritePlain(benchmark::State& s) { runLines(s, bench::Output::PlainDevNull, Kind::Own); }
void BM_WritePlainColour(benchmark::State& s) { runLines(s, bench::Output::PlainColourDevNull, Kind::Own); }

}  // namespace

BENCHMARK(BM_Write)->Name("TextScreen/write_line_and_scroll");
BENCHMARK(BM_WriteReceived)->Name("TextScreen/write_received_line_and_scroll");
BENCHMARK(BM_WriteNumber)->Name("TextScreen/write_number_x8_and_scroll");
BENCHMARK(BM_WritePlain)->Name("TextScreen/write_line_plain_devnull");
BENCHMARK(BM_WritePlainColour)->Name("TextScreen/write_line_plain_colour_devnull");
