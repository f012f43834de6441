#include "decoders/json_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/aprs.h"
#include "decoders/ax25_raw.h"
#include "decoders/modulo128_links.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

using ax25::Bytes;

const LocalTime Arrival{2024, 5, 1, 7, 4, 9, 0};

std::string jsonLine(const Bytes& kiss, bool aprs = true) {
    JsonLineOptions o;
    o.time = Arrival;
    o.utcOffsetMinutes = 120;
    o.aprs = aprs;
    static JsonLine line;
    EXPECT_TRUE(formatJsonLine(ByteReader(kiss.data(), kiss.size()), o, line));
    return std::string(line.view());
}

Bytes kissOf(const ax25::Frame& f) { return ax25::kissPayload(ax25::frameBytes(f)); }

TEST(JsonLine, AnAprsPositionWithEveryFieldNamed) {
    const Bytes kiss =
        kissOf(ax25::ui("DL1ABC-7", "APRS", 0xF0, "@092345z4903.50N/07201.75W>088/036/A=001234 Test",
                        {"DB0XYZ*", "WIDE2-1"}));
    EXPECT_EQ(jsonLine(kiss),
              "{\"v\":1,\"time\":\"2024-05-01T07:04:09+02:00\",\"port\":0,\"kiss\":\"data\",\"length\":78,"
              "\"damaged\":false,\"source\":\"DL1ABC-7\",\"destination\":\"APRS\","
              "\"path\":[{\"call\":\"DB0XYZ\",\"repeated\":true},{\"call\":\"WIDE2-1\",\"repeated\":false}],"
              "\"control\":\"UI\",\"poll_final\":false,\"command_response\":\"command\",\"pid\":240,"
              "\"info\":\"@092345z4903.50N/07201.75W>088/036/A=001234 Test\","
              "\"info_base64\":\"QDA5MjM0NXo0OTAzLjUwTi8wNzIwMS43NVc+MDg4LzAzNi9BPTAwMTIzNCBUZXN0\","
              "\"aprs\":{\"type\":\"position\",\"data_type\":\"@\",\"messaging\":true,"
              "\"time\":{\"kind\":\"day_hour_minute_utc\",\"day\":9,\"hour\":23,\"minute\":45},"
              "\"latitude_deg\":49.05833333333333,\"longitude_deg\":-72.02916666666667,\"ambiguity\":0,"
              "\"compressed\":false,\"symbol\":\"/>\",\"symbol_name\":\"Car\",\"course_deg\":88,"
              "\"speed_knots\":36,\"altitude_ft\":1234,\"text\":\"/A=001234 Test\"}}");
    // Without --aprs the decoded fields are left out.
    EXPECT_EQ(jsonLine(kiss, false).find("\"aprs\""), std::string::npos);
}

TEST(JsonLine, FramesThatAreNoUiFrames) {
    ax25::Frame i = ax25::command("DL1ABC", "DB0XYZ", ax25::ctlI(3, 2, true));
    i.pid = 0xCF;
    i.info = Bytes{0x41, 0xE4};
    const std::string line = jsonLine(kissOf(i));
    EXPECT_NE(line.find("\"control\":\"I\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"nr\":3,\"ns\":2"), std::string::npos) << line;
    EXPECT_NE(line.find("\"pid\":207"), std::string::npos) << line;
    EXPECT_NE(line.find("\"poll_final\":true"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"info\":"), std::string::npos) << "0xE4 alone is no UTF-8: base64 only";
    EXPECT_NE(line.find("\"info_base64\":\"QeQ=\""), std::string::npos) << line;

    const std::string rr = jsonLine(kissOf(ax25::response("DB0XYZ", "DL1ABC", ax25::ctlRR(5, true))));
    EXPECT_NE(rr.find("\"command_response\":\"response\""), std::string::npos) << rr;
    EXPECT_EQ(rr.find("\"pid\""), std::string::npos) << "no PID, no key";
    EXPECT_EQ(rr.find("\"ns\""), std::string::npos) << rr;

    EXPECT_EQ(
        jsonLine(Bytes{0x21, 0x32}),
        "{\"v\":1,\"time\":\"2024-05-01T07:04:09+02:00\",\"port\":2,\"kiss\":\"command\",\"kiss_command\":1,"
        "\"length\":1,\"damaged\":false,\"frame_base64\":\"Mg==\"}");
    const Bytes nine =
        kissOf(ax25::ui("A1", "B2", 0xF0, "x", {"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9"}));
    const std::string damaged = jsonLine(nine);
    EXPECT_NE(damaged.find("\"damaged\":true,\"damage\":\"too_many_digipeaters\""), std::string::npos)
        << damaged;
    EXPECT_EQ(damaged.find("\"source\""), std::string::npos) << damaged;
}

// The largest objects a frame of 500 bytes (the most the KISS decoder
// delivers) can make: an information field of control characters, which
// the object holds escaped six bytes each, once in "info" and once more in
// the APRS texts taken from it, behind eight digipeaters.
TEST(JsonLine, TheObjectOfEveryFrameOfFiveHundredBytesFits) {
    const std::vector<std::string> digipeaters = {"DB0AAA-15", "DB0BBB-15", "DB0CCC-15", "DB0DDD-15",
                                                  "DB0EEE-15", "DB0FFF-15", "DB0GGG-15", "DB0HHH-15"};
    const Bytes header = kissOf(ax25::ui("DL1ABC-15", "APRS-15", 0xF0, "", digipeaters));
    const std::size_t room = 500 - header.size();
    const std::string controls(room, '\x01');
    const std::string heads = "}A>B,C:}D>E,F:}G>H,I:";
    for (const std::string& info : {">" + controls.substr(1), ":ADDRESSEE:" + controls.substr(11),
                                    heads + ">" + controls.substr(heads.size() + 1), ";" + controls.substr(1),
                                    "T#" + controls.substr(2), std::string(room, '\xFF')}) {
        const Bytes kiss = kissOf(ax25::ui("DL1ABC-15", "APRS-15", 0xF0, info, digipeaters));
        ASSERT_EQ(kiss.size(), 500u);
        static JsonLine line;
        ASSERT_TRUE(
            formatJsonLine(ByteReader(kiss.data(), kiss.size()), JsonLineOptions{Arrival, 120, true}, line))
            << info.substr(0, 12);
        EXPECT_TRUE(nlohmann::json::accept(line.view())) << info.substr(0, 12);
    }
}

// --- read back with Python's json module -----------------------------------------------

// Every frame of the captures in tests/data and of the bundled sample, the
// APRS table's packets as UI frames, and frames made to be odd.
std::vector<Bytes> manyFrames() {
    std::vector<Bytes> frames;
    const std::string src = VESK_SOURCE_DIR;
    for (const std::string& file :
         {src + "/tests/data/tarpn_live.kiss", src + "/tests/data/direwolf16_kisstcp_2frames.kiss",
          src + "/tests/data/direwolf16_sessions.kiss", src + "/examples/sample-channel.kiss"}) {
        for (const Bytes& f : ax25::kissPayloadsOfFile(file)) frames.push_back(f);
    }
    std::ifstream table(src + "/tests/data/aprs_packets.txt");
    for (std::string l; std::getline(table, l);) {
        if (l.empty() || l[0] == '#' || l[0] == ' ') continue;
        const std::size_t colon = l.find(':');
        const std::size_t arrow = l.find('>');
        const std::size_t comma = l.find(',', arrow);
        const std::string destination = l.substr(arrow + 1, (comma < colon ? comma : colon) - arrow - 1);
        frames.push_back(kissOf(ax25::ui(l.substr(0, arrow), destination, 0xF0, l.substr(colon + 1), {})));
    }
    frames.push_back(kissOf(ax25::ui("A1", "B2", 0xF0, Bytes{'!', 0xFF, 0x00, '"', '\\', 0x7F},
                                     {"D1*", "D2*", "D3", "D4", "D5", "D6", "D7", "D8"})));
    frames.push_back(kissOf(ax25::ui("A1", "B2", 0xF0, "!4903.50N/07201.75W-\xE4\xC3", {})));
    // A direction-finding report with its directivity, a rain counter.
    frames.push_back(kissOf(ax25::ui("A1", "B2", 0xF0, "!4903.50N/07201.75W\\DFS2364", {})));
    frames.push_back(kissOf(ax25::ui("A1", "B2", 0xF0, "_10090556c220s004g005t077#123", {})));
    frames.push_back(Bytes{0x00, 0x82});
    frames.push_back(Bytes{});
    frames.push_back(Bytes{0xFF});
    return frames;
}

// What Python reports of one line, computed here from the frame itself.
std::string summaryOf(const Bytes& kiss) {
    Ax25Frame f;
    readAx25Frame(ByteReader(kiss.data(), kiss.size()), f);
    std::ostringstream s;
    s << (f.kind == FrameKind::KissCommand ? "command"
          : f.smack                        ? "smack"
                                           : "data")
      << '|' << (f.kind == FrameKind::Data && f.damage != FrameDamage::None ? "damaged" : "whole") << '|';
    if (f.kind == FrameKind::Data && f.damage == FrameDamage::None) {
        char t[9];
        s << std::string(t, f.source.text(t)) << '>' << std::string(t, f.destination.text(t));
        for (int k = 0; k < f.digipeaterCount; ++k)
            s << ',' << std::string(t, f.digipeaters[k].text(t)) << (f.digipeaters[k].cBit ? "*" : "");
        s << '|' << f.controlName() << '|' << (f.hasPid ? std::to_string(f.pid) : "-") << '|' << f.info.size()
          << '|' << (isValidUtf8(f.info) ? "text" : "bytes") << '|';
        AprsRecord r;
        if (f.isUi() && f.pid == 0xF0 && parseAprs(f.info, std::string(t, f.destination.text(t)), r))
            s << (r.position.state == AprsField::Valid ? "position" : "-");
        else
            s << "no aprs";
    } else {
        s << f.length;
    }
    return s.str();
}

constexpr const char* Reader = R"PY(
import base64, json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    assert line.endswith("\n") and "\n" not in line[:-1]
    out = [o["kiss"], "damaged" if o["damaged"] else "whole"]
    if o["kiss"] != "command" and not o["damaged"]:
        path = "".join("," + h["call"] + ("*" if h["repeated"] else "") for h in o["path"])
        info = base64.b64decode(o["info_base64"], validate=True)
        if "info" in o:
            assert o["info"].encode("utf-8") == info
        a = o.get("aprs")
        aprs = "no aprs" if a is None else ("position" if a.get("latitude_deg") is not None else "-")
        out += [o["source"] + ">" + o["destination"] + path, o["control"], str(o.get("pid", "-")),
                str(len(info)), "text" if "info" in o else "bytes", aprs]
    else:
        out.append(str(len(base64.b64decode(o["frame_base64"], validate=True))))
    print("|".join(out))
)PY";

TEST(JsonLine, PythonsJsonModuleReadsEveryLineBackWithTheFramesFields) {
    REQUIRE_OR_SKIP(haveTool("python3"), "python3 is not installed");
    TempDir temp;
    const std::vector<Bytes> frames = manyFrames();
    ASSERT_GT(frames.size(), 150u);
    {
        std::ofstream lines(temp.file("frames.jsonl"), std::ios::binary);
        for (const Bytes& f : frames) lines << jsonLine(f) << "\n";
        std::ofstream script(temp.file("read.py"));
        script << Reader;
    }
    const ShellResult read =
        shell("python3 " + temp.file("read.py") + " " + temp.file("frames.jsonl") + " 2>&1");
    const std::string& printed = read.output;
    EXPECT_EQ(read.status, 0) << printed;
    std::stringstream back(printed);
    std::size_t i = 0;
    for (std::string l; std::getline(back, l); ++i) {
        ASSERT_LT(i, frames.size()) << l;
        EXPECT_EQ(l, summaryOf(frames[i])) << "frame " << i;
    }
    EXPECT_EQ(i, frames.size());
}

// --- the fields against the manual page ------------------------------------------

// The field names the manual page lists under JSON LINES, as paths
// ("aprs.phg.power_w", "path[].call"): the tag of every .TP and .TQ.
std::set<std::string> manualPageFields() {
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/packaging/veskterm.1");
    std::set<std::string> fields;
    bool inSection = false, tag = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(".SH", 0) == 0) inSection = l == ".SH JSON LINES";
        if (!inSection) continue;
        if (tag && l.rfind(".B ", 0) == 0) fields.insert(l.substr(3));
        tag = l == ".TP" || l == ".TQ";
    }
    return fields;
}

// Every key of an object, and of the objects inside it, as a path.
void collectFields(const nlohmann::ordered_json& o, const std::string& prefix, std::set<std::string>& out) {
    for (const auto& [key, value] : o.items()) {
        const std::string path = prefix + key;
        out.insert(path);
        if (value.is_object()) collectFields(value, path + ".", out);
        if (value.is_array())
            for (const nlohmann::ordered_json& element : value)
                if (element.is_object()) collectFields(element, path + "[].", out);
    }
}

// Every field written to any frame of the test frames is in the manual
// page's list, and every field listed there is written to some frame, "v"
// with the version 1 to all. The frames are read in their order through a
// table of modulo-128 links, as the receive path reads them.
TEST(JsonLine, TheFieldsWrittenAreTheFieldsTheManualPageLists) {
    const std::set<std::string> listed = manualPageFields();
    ASSERT_GT(listed.size(), 80u);
    std::set<std::string> written;
    auto links = std::make_unique<Modulo128Links>();
    auto line = std::make_unique<JsonLine>();
    JsonLineOptions options;
    options.aprs = true;
    for (const Bytes& f : manyFrames()) {
        Ax25Frame read;
        readAx25Frame(ByteReader(f.data(), f.size()), read);
        noteFrame(*links, read);
        ASSERT_TRUE(formatJsonLine(read, options, *line));
        const nlohmann::ordered_json o = nlohmann::ordered_json::parse(line->view());
        ASSERT_EQ(o.begin().key(), "v");
        ASSERT_EQ(o["v"], 1);
        collectFields(o, "", written);
    }
    for (const std::string& field : written) EXPECT_TRUE(listed.count(field)) << field << " is not listed";
    for (const std::string& field : listed) EXPECT_TRUE(written.count(field)) << field << " is never written";
}

}  // namespace
