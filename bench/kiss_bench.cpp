// The KISS decoder alone on a large buffer (the sample repeated to 4 MB),
// fed the three ways it offers, and behind the emulated UART as the receive
// loop reads it. One item is one byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_program.h"
#include "link/host_link.h"
#include "link/kiss.h"
#include "link/uart.h"

namespace {

constexpr std::size_t BufferBytes = 4u << 20;

const std::vector<uint8_t>& sampleStream() {
    static const std::vector<uint8_t> bytes = [] {
        const auto sample = bench::readFile(bench::samplePath());
        std::vector<uint8_t> out;
        if (sample.empty()) return out;
        out.reserve(BufferBytes + sample.size());
        while (out.size() < BufferBytes) out.insert(out.end(), sample.begin(), sample.end());
        return out;
    }();
    return bytes;
}

// The worst case for the escape handling: frames whose every byte is escaped.
const std::vector<uint8_t>& escapedStream() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        out.reserve(BufferBytes + 1024);
        while (out.size() < BufferBytes) {
            out.push_back(KissDecoder::FEND);
            out.push_back(0x00);
            for (int i = 0; i < 240; ++i) {
                out.push_back(KissDecoder::FESC);
                out.push_back(i % 2 ? KissDecoder::TFEND : KissDecoder::TFESC);
            }
            out.push_back(KissDecoder::FEND);
        }
        return out;
    }();
    return bytes;
}

void finish(benchmark::State& state, std::size_t bytes, int64_t frames) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_FeedAll(benchmark::State& state, const std::vector<uint8_t>& (*stream)()) {
    const auto& bytes = stream();
    KissDecoder kiss;
    int64_t frames = 0, sum = 0;
    for (auto _ : state) {
        kiss.feedAll(bytes.data(), bytes.size(), [&](const uint8_t* f, int32_t n) {
            ++frames;
            sum += f[n - 1];
        });
        benchmark::DoNotOptimize(sum);
    }
    finish(state, bytes.size(), frames);
}

void BM_Push(benchmark::State& state) {
    const auto& bytes = sampleStream();
    KissDecoder kiss;
    int64_t frames = 0, sum = 0;
    for (auto _ : state) {
        for (uint8_t b : bytes) {
            if (kiss.push(b)) {
                ++frames;
                sum += kiss.frame()[kiss.frameLength() - 1];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    finish(state, bytes.size(), frames);
}

void BM_Feed(benchmark::State& state) {
    const auto& bytes = sampleStream();
    KissDecoder kiss;
    int64_t frames = 0, sum = 0;
    for (auto _ : state) {
        const uint8_t* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const std::size_t took = kiss.feed(p, left);
            p += took;
            left -= took;
            if (kiss.frameReady()) {
                ++frames;
                sum += kiss.frame()[kiss.frameLength() - 1];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    finish(state, bytes.size(), frames);
}

// A link that hands out the buffer in blocks, over and over.
class MemoryLink final : public HostLink {
public:
    explicit MemoryLink(const std::vector<uint8_t>& bytes) : HostLink("memory"), bytes_(bytes) {}
    int pollFd() const override { return -1; }
    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (pos_ == bytes_.size()) pos_ = 0;
        const std::size_t k = n < bytes_.size() - pos_ ? n : bytes_.size() - pos_;
        std::memcpy(buf, bytes_.data() + pos_, k);
        pos_ += k;
        return k;
    }
    bool write(const uint8_t*, std::size_t) override { return true; }
    bool up() const override { return true; }
    bool live() const override { return false; }

private:
    const std::vector<uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

// As the receive loop reads: line status, data register, one push per byte.
void BM_Uart(benchmark::State& state) {
    const auto& bytes = sampleStream();
    MemoryLink link(bytes);
    Uart uart(link);
    KissDecoder kiss;
    int64_t frames = 0, sum = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            while (!(uart.lineStatus() & Uart::DataReady)) {
            }
            if (kiss.push(uart.receiveData())) {
                ++frames;
                sum += kiss.frame()[kiss.frameLength() - 1];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    finish(state, bytes.size(), frames);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FeedAll, sample, sampleStream)->Name(bench::ordered("Kiss/feedAll_sample"));
BENCHMARK(BM_Push)->Name(bench::ordered("Kiss/push_sample"));
BENCHMARK(BM_Feed)->Name(bench::ordered("Kiss/feed_sample"));
BENCHMARK(BM_Uart)->Name(bench::ordered("Kiss/uart_and_push_sample"));
BENCHMARK_CAPTURE(BM_FeedAll, escaped, escapedStream)
    ->Name(bench::ordered("Kiss/feedAll_every_byte_escaped"));
