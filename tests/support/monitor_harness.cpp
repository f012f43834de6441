#include "support/monitor_harness.h"

#include <filesystem>
#include <memory>

#include "app/frame_processing.h"
#include "decoders/json_line.h"
#include "decoders/tnc2_line.h"
#include "display/replay.h"
#include "spy/connection_table.h"
#include "spy/spy_files.h"

namespace {

uint32_t le32At(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + k])) << (8 * k);
    return v;
}

}  // namespace

MonitorHarness::MonitorHarness(const std::string& settings)
    : program("OnlyDataFrames=false\r\nSpy=true\r\nSystemMeldungen=false\r\n" + settings) {
    program.screen.setSink(&lines_);
    // Frames without PID have a colour of their own.
    program.st.settings.Farbe_Header_AX25_Ctrl = MonitorCtrlColour;
}

MonitorHarness::~MonitorHarness() {
    program.end();
    program.screen.setSink(nullptr);
}

Heard MonitorHarness::hear(const ax25::Bytes& payload) {
    Heard h;
    ProgramState& st = program.st;
    Ax25Frame frame;
    readFrame(st, ByteReader(payload.data(), payload.size()), frame);

    auto tnc2 = std::make_unique<Tnc2Line>();
    formatTnc2Line(frame, Tnc2Options{}, *tnc2);
    h.tnc2 = std::string(tnc2->view());
    auto json = std::make_unique<JsonLine>();
    formatJsonLine(frame, JsonLineOptions{}, *json);
    h.json = nlohmann::json::parse(json->view());

    // Every frame is recorded: text frames in the one mode, all others in the other.
    const bool text = h.json.contains("pid") && h.json["pid"] == 0xF0;
    setReplayMode(st.replay, st.io.dir, st.console(), text ? ReplayMode::TextFrames : ReplayMode::OtherFrames,
                  Str255("Veskterm.rpl"));

    const std::size_t before = lines_.lines.size();
    processFrame(st, frame, st.io.clock.moment());
    for (std::size_t k = before; k < lines_.lines.size(); ++k) {
        h.lines.push_back(lines_.lines[k]);
        h.attrs.push_back(lines_.attrs[k]);
    }

    flushReplayFile(st.replay);
    const std::string file = program.temp.read("Veskterm.rpl");
    std::size_t at = 0;
    for (std::size_t record = 0; at < file.size(); ++record) {
        const std::size_t n = static_cast<uint8_t>(file[at]);
        const uint32_t length = le32At(file, at + 1 + n);
        if (record == recordsRead_) {
            h.recorded = true;
            h.header = file.substr(at + 1, n);
            h.body = file.substr(at + 5 + n, length);
            ++recordsRead_;
        }
        at += 5 + n + length;
    }
    return h;
}

std::string MonitorHarness::spyFile(const std::string& firstSource, const std::string& firstDestination) {
    ProgramState& st = program.st;
    closeAllConnections(st.spy, st.spyEnv, st.io.clock.now());
    flushSpyFiles(st.spy, st.spyEnv);
    return program.temp.read("SPY/" + std::to_string(connectionIdOf(firstDestination, firstSource)) + ".TXT");
}

void MonitorHarness::startOver() {
    ProgramState& st = program.st;
    closeAllConnections(st.spy, st.spyEnv, st.io.clock.now());
    flushSpyFiles(st.spy, st.spyEnv);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(program.temp.file("SPY"), ec))
        std::filesystem::remove(e.path(), ec);
    std::filesystem::remove(program.temp.file("SPY_IDX.HTM"), ec);
    std::filesystem::remove(program.temp.file("SPY_IDX.TXT"), ec);
    st.links = Modulo128Links{};
}
