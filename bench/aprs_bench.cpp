// The cost --aprs adds to a frame: the APRS packets of the decoder's table
// (tests/data/aprs_packets.txt) parsed and written to the screen model, and
// the same frames as TNC2 and JSON lines. One iteration is one pass over
// the table; items/s is packets per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "decoders/aprs.h"
#include "decoders/json_line.h"
#include "decoders/tnc2_line.h"
#include "platform/text_screen.h"

namespace {

struct TablePacket {
    std::string destination;
    std::string info;
    std::vector<uint8_t> kiss;  // as a UI frame from N0CALL, no digipeaters
};

void appendAddress(std::vector<uint8_t>& out, const std::string& call, bool last) {
    std::string c = call.substr(0, call.find('-'));
    c.resize(6, ' ');
    for (char ch : c) out.push_back(static_cast<uint8_t>(ch << 1));
    out.push_back(static_cast<uint8_t>(0x60 | (last ? 1 : 0)));
}

const std::vector<TablePacket>& packets() {
    static const std::vector<TablePacket> table = [] {
        std::vector<TablePacket> out;
        std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/data/aprs_packets.txt");
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#' || l[0] == ' ') continue;
            const std::size_t colon = l.find(':');
            const std::size_t arrow = l.find('>');
            const std::size_t comma = l.find(',', arrow);
            TablePacket p;
            p.destination = l.substr(arrow + 1, (comma < colon ? comma : colon) - arrow - 1);
            p.info = l.substr(colon + 1);
            p.kiss.push_back(0x00);
            appendAddress(p.kiss, p.destination, false);
            appendAddress(p.kiss, "N0CALL", true);
            p.kiss.push_back(0x03);
            p.kiss.push_back(0xF0);
            p.kiss.insert(p.kiss.end(), p.info.begin(), p.info.end());
            out.push_back(p);
        }
        return out;
    }();
    return table;
}

void BM_AprsDecodeAndShow(benchmark::State& state) {
    auto screen = std::make_unique<TextScreen>();
    const Settings settings;
    const DecoderContext ctx{*screen, settings};
    for (auto _ : state) {
        for (const TablePacket& p : packets()) {
            decodeAprs(ctx, ByteReader(reinterpret_cast<const uint8_t*>(p.info.data()), p.info.size()),
                       p.destination);
            screen->endLine();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets().size()));
}
BENCHMARK(BM_AprsDecodeAndShow);

void BM_Tnc2Line(benchmark::State& state) {
    auto line = std::make_unique<Tnc2Line>();
    for (auto _ : state) {
        for (const TablePacket& p : packets()) {
            formatTnc2Line(ByteReader(p.kiss.data(), p.kiss.size()), Tnc2Options{}, *line);
            benchmark::DoNotOptimize(line->length);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets().size()));
}
BENCHMARK(BM_Tnc2Line);

void BM_JsonLine(benchmark::State& state) {
    JsonLineOptions options;
    options.aprs = state.range(0) != 0;
    auto line = std::make_unique<JsonLine>();
    for (auto _ : state) {
        for (const TablePacket& p : packets()) {
            formatJsonLine(ByteReader(p.kiss.data(), p.kiss.size()), options, *line);
            benchmark::DoNotOptimize(line->length);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(packets().size()));
}
BENCHMARK(BM_JsonLine)->Arg(0)->Arg(1);

}  // namespace
