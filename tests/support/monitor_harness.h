// The whole program hearing frames one at a time, and everything each frame
// gave: its TNC2 line and JSON object (as --format writes them, from the
// frame as the frame reader read it), the lines it wrote to the traffic
// window with their attributes, and the replay record it left (the header
// line and the body). The spy files are there to read once the program has
// ended.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ax25_builder.h"
#include "support/whole_program.h"

// Farbe_Header_AX25_Ctrl in the harness (apart from Farbe_Header_AX25_Info).
constexpr uint8_t MonitorCtrlColour = 0x1C;

struct Heard {
    std::string tnc2;
    nlohmann::json json;
    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> attrs;
    bool recorded = false;
    std::string header;  // of the replay record
    std::string body;
};

class MonitorHarness {
public:
    // The settings as Vesk.Ini lines; every frame is shown (OnlyDataFrames
    // off), the spy is on and the system messages are off.
    explicit MonitorHarness(const std::string& settings = "");
    ~MonitorHarness();

    Heard hear(const ax25::Bytes& payload);
    Heard hear(const ax25::Frame& frame) { return hear(ax25::kissPayload(ax25::frameBytes(frame))); }
    // Closes every connection, as the end of the program does; the spy
    // file of the pair afterwards.
    std::string spyFile(const std::string& firstSource, const std::string& firstDestination);
    // The next case on the same program, as on a fresh one: no connection,
    // no spy file, no modulo-128 link.
    void startOver();

    WholeProgram program;

private:
    LineCollector lines_;
    std::size_t recordsRead_ = 0;
};
