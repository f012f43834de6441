// Runs every benchmark and then prints, for each family (the name before the
// first '/'), each member's time per iteration as a ratio to the family's
// first member, so that the comparisons of one run stand side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        bool repeated = false;
        for (const Run& r : runs) repeated = repeated || r.run_type == Run::RT_Aggregate;
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            if (repeated && (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")) continue;
            rows_.push_back(Row{r.benchmark_name(), r.GetAdjustedRealTime(), r.time_unit});
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (rows_.empty()) return;
        std::printf("\nRatios (time per iteration / the family's first):\n");
        std::string family;
        double base = 0;
        for (const Row& r : rows_) {
            const std::string f = r.name.substr(0, r.name.find('/'));
            const double t = r.time * benchmark::GetTimeUnitMultiplier(r.unit);
            if (f != family) {
                family = f;
                base = t;
                std::printf("  %s\n", family.c_str());
            }
            std::printf("    %-58s %8.3f\n", r.name.c_str(), base > 0 ? t / base : 0.0);
        }
    }

private:
    struct Row {
        std::string name;
        double time;
        benchmark::TimeUnit unit;
    };
    std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
