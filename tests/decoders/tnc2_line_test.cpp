#include "decoders/tnc2_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/ax25_raw.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/shell.h"

namespace {

using ax25::Bytes;

std::string line(const Bytes& kiss, const Tnc2Options& options = {}) {
    auto out = std::make_unique<Tnc2Line>();
    formatTnc2Line(ByteReader(kiss.data(), kiss.size()), options, *out);
    return std::string(out->view());
}

Bytes kissOf(const ax25::Frame& f, uint8_t command = 0x00) {
    return ax25::kissPayload(ax25::frameBytes(f), false, command);
}

// The frame of a monitor line SOURCE>DEST,DIGI*,...:information, built with
// the test's own encoder; every digipeater marked '*' has repeated it.
Bytes kissOfMonitorLine(const std::string& monitor, const std::string& infoSuffix = "") {
    const std::size_t colon = monitor.find(':');
    const std::string head = monitor.substr(0, colon);
    const std::size_t arrow = head.find('>');
    std::vector<std::string> parts;
    std::stringstream rest(head.substr(arrow + 1));
    for (std::string p; std::getline(rest, p, ',');) parts.push_back(p);
    std::vector<std::string> via(parts.begin() + 1, parts.end());
    Bytes info = ax25::unescapeHex(monitor.substr(colon + 1));
    ax25::append(info, infoSuffix);
    return kissOf(ax25::ui(head.substr(0, arrow), parts[0], 0xF0, info, via));
}

TEST(Tnc2Line, UiFramesInTheMonitorForm) {
    struct Case {
        const char* what;
        ax25::Frame frame;
        const char* expected;
    };
    const Case cases[] = {
        {"SSID 0 left out, others shown", ax25::ui("DL1ABC", "APRS-1", 0xF0, ">Hallo", {}),
         "DL1ABC>APRS-1:>Hallo"},
        {"mark on the last repeated digipeater only",
         ax25::ui("DL1ABC-15", "APRS", 0xF0, "x", {"DB0AAA*", "DB0BBB*", "WIDE2-1"}),
         "DL1ABC-15>APRS,DB0AAA,DB0BBB*,WIDE2-1:x"},
        {"no mark when none has repeated", ax25::ui("A1", "B2", 0xF0, "x", {"WIDE1-1", "WIDE2-2"}),
         "A1>B2,WIDE1-1,WIDE2-2:x"},
        {"eight digipeaters fit",
         ax25::ui("A1", "B2", 0xF0, "x", {"D1*", "D2*", "D3", "D4", "D5", "D6", "D7", "D8"}),
         "A1>B2,D1,D2*,D3,D4,D5,D6,D7,D8:x"},
        {"control bytes and DEL as <0xnn> in lower case",
         ax25::ui("A1", "B2", 0xF0, ax25::Bytes{'a', 0x0D, 0x0A, 0x00, 0x1B, 0x7F, 0x1F, 'b'}, {}),
         "A1>B2:a<0x0d><0x0a><0x00><0x1b><0x7f><0x1f>b"},
        {"valid UTF-8 passes", ax25::ui("A1", "B2", 0xF0, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1", {}),
         "A1>B2:caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1"},
        {"other bytes from 0x80 escaped",
         ax25::ui("A1", "B2", 0xF0,
                  ax25::Bytes{0xE4, ' ', 0xC3, ' ', 0xC0, 0x80, ' ', 0xED, 0xA0, 0x80, ' ', 0xF5, 0x80, 0x80,
                              0x80, ' ', 0xE2, 0x82},
                  {}),
         "A1>B2:<0xe4> <0xc3> <0xc0><0x80> <0xed><0xa0><0x80> <0xf5><0x80><0x80><0x80> <0xe2><0x82>"},
        {"an empty information field", ax25::ui("A1", "B2", 0xF0, "", {}), "A1>B2:"},
        {"any PID", ax25::ui("A1", "B2", 0xCF, "n", {}), "A1>B2:n"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(kissOf(c.frame)), c.expected) << c.what;
}

TEST(Tnc2Line, EveryOtherFrameIsOneLineInBrackets) {
    Bytes nineDigipeaters =
        kissOf(ax25::ui("A1", "B2", 0xF0, "x", {"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9"}));
    Bytes lowerCase = kissOf(ax25::ui("A1", "B2", 0xF0, "x", {}));
    lowerCase[1] = static_cast<uint8_t>('b' << 1);
    Bytes uiWithoutPid = kissOf(ax25::ui("A1", "B2", 0xF0, "", {}));
    uiWithoutPid.pop_back();
    Bytes smack = ax25::kissPayload(ax25::frameBytes(ax25::ui("A1", "B2", 0xF0, "ok", {})), true);
    Bytes badSmack = smack;
    badSmack.back() ^= 0x01;
    struct Case {
        const char* what;
        Bytes kiss;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"I frame", kissOf([] {
             ax25::Frame f = ax25::command("DL1ABC", "DB0XYZ", ax25::ctlI(3, 2, true), {"DB0AAA*"});
             f.pid = 0xF0;
             f.info = ax25::toBytes("hello");
             return f;
         }()),
         "[DL1ABC>DB0XYZ,DB0AAA*:I R3 S2 P pid F0 Len 5]"},
        {"RR response with F", kissOf(ax25::response("DB0XYZ", "DL1ABC", ax25::ctlRR(5, true))),
         "[DB0XYZ>DL1ABC:RR R5 F Len 0]"},
        {"SABM", kissOf(ax25::command("DL1ABC", "DB0XYZ", ax25::ctlSABM())), "[DL1ABC>DB0XYZ:SABM P Len 0]"},
        {"UA", kissOf(ax25::response("DB0XYZ", "DL1ABC", ax25::ctlUA())), "[DB0XYZ>DL1ABC:UA F Len 0]"},
        {"KISS command", Bytes{0x01, 0x32}, "[KISS Befehl 1 Port 0 Len 1]"},
        {"KISS command on port 2", Bytes{0x26, 0x01}, "[KISS Befehl 6 Port 2 Len 1]"},
        {"address field cut", Bytes{0x00, 0x82, 0x84}, "[fehlerhaft: Adressfeld unvollst\xC3\xA4ndig Len 2]"},
        {"address field without end", ax25::prefix(kissOf(ax25::ui("A1", "B2", 0xF0, "", {"D1"})), 15),
         "[fehlerhaft: Adressfeld unvollst\xC3\xA4ndig Len 14]"},
        {"more than eight digipeaters", nineDigipeaters, "[fehlerhaft: mehr als acht Digipeater Len 80]"},
        {"a character that is no callsign's", lowerCase, "[fehlerhaft: ung\xC3\xBCltiges Rufzeichen Len 17]"},
        {"UI without PID", uiWithoutPid, "[fehlerhaft: PID fehlt Len 15]"},
        {"no control byte", ax25::prefix(kissOf(ax25::ui("A1", "B2", 0xF0, "", {})), 15),
         "[fehlerhaft: Steuerfeld fehlt Len 14]"},
        {"SMACK with a good CRC is a frame", smack, "A1>B2:ok"},
        {"SMACK with a bad CRC", badSmack,
         "[fehlerhaft: SMACK-Pr\xC3\xBC"
         "fsumme falsch Len 18]"},
        {"nothing", Bytes{}, "[fehlerhaft: leerer Rahmen Len 0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.kiss), c.expected) << c.what;
}

TEST(Tnc2Line, PortAndTimePrefixes) {
    const Bytes kiss = kissOf(ax25::ui("A1", "B2", 0xF0, "x", {}), 0x30);
    Tnc2Options o;
    EXPECT_EQ(line(kiss, o), "A1>B2:x");  // port 3 data frame
    o.showPort = true;
    EXPECT_EQ(line(kiss, o), "[3] A1>B2:x");
    o.showTime = true;
    o.time = LocalTime{2024, 5, 1, 7, 4, 9, 50};
    o.utcOffsetMinutes = 120;
    EXPECT_EQ(line(kiss, o), "[3] 2024-05-01T07:04:09+02:00 A1>B2:x");
    o.showPort = false;
    o.utcOffsetMinutes = -(9 * 60 + 30);
    EXPECT_EQ(line(Bytes{0x0F}, o), "2024-05-01T07:04:09-09:30 [KISS Befehl 15 Port 0 Len 0]");
}

TEST(Tnc2Line, ALongFrameIsCutAtTheLineCapacityNotBeyond) {
    // Every byte escaped: six characters each.
    const Bytes kiss = kissOf(ax25::ui("A1", "B2", 0xF0, Bytes(1000, 0x01), {}));
    auto out = std::make_unique<Tnc2Line>();
    formatTnc2Line(ByteReader(kiss.data(), kiss.size()), {}, *out);
    EXPECT_EQ(out->length, Tnc2Line::Capacity);
    EXPECT_EQ(out->view().substr(0, 12), "A1>B2:<0x01>");
}

// Dire Wolf's own KISS output of the two frames in the shared test data,
// against the lines gen_packets was given (it keeps each line's LF).
TEST(Tnc2Line, DireWolfsKissFramesGiveTheLinesItWasGiven) {
    const std::string data = std::string(VESK_SOURCE_DIR) + "/tests/data/";
    const std::vector<Bytes> frames = ax25::kissPayloadsOfFile(data + "direwolf16_kisstcp_2frames.kiss");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(line(frames[0]), "N0CALL>APRS,WIDE1-1:>monitor test one<0x0a>");
    EXPECT_EQ(line(frames[1]), "N0CALL-1>N0CALL-2:Hello <0x0d>second line<0x0a>");
}

// Dire Wolf writes bytes that are no UTF-8 as they are; our lines give them
// as <0xnn>. Everything else must be the same byte for byte.
std::string withInvalidUtf8Escaped(const std::string& s) {
    const ByteReader r(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const uint8_t b = r.at(i);
        std::size_t n = b < 0x80 ? 1 : utf8SequenceAt(r, i);
        if (n == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<0x%02x>", b);
            out += hex;
            ++i;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out;
}

// Frames made into audio by gen_packets and decoded by atest (package
// direwolf): the modem's monitor line of each frame it decoded, after its
// "[0] ", equals ours for the same frame built by our own encoder.
TEST(Tnc2Line, SameAsTheSoundcardModemPrintsForTheFramesItDecoded) {
    REQUIRE_OR_SKIP(haveTool("gen_packets") && haveTool("atest"),
                    "gen_packets and atest (package direwolf) are not installed");
    TempDir temp;
    std::vector<std::string> monitorLines;
    {
        std::ifstream given(std::string(VESK_SOURCE_DIR) + "/tests/data/direwolf16_gen_packets_input.txt");
        for (std::string l; std::getline(given, l);) monitorLines.push_back(l);
    }
    const std::vector<std::string> ours = {
        "DL1ABC-7>APRS,DB0XYZ*,WIDE2-1:!5328.52N/01000.00E-Test von DL1ABC",
        "N0CALL>S32U6T,WIDE1-1:`(_fn\"Oj/]Hello=",
        "DL1ABC>APRS,D1*,D2*,D3,D4,D5,D6,D7,D8:>eight digipeaters <0x7f> <0x1b>[2J",
        "DL1ABC-15>APRS:caf\xC3\xA9 \xE2\x82\xAC <0xe4> <0xc3><0x28> <0x01>",
        "WB2OSZ>APDW16,WIDE1*,WIDE2-1::N0CALL   :message{001",
        "N0CALL>APRS:T#005,199,000,255,073,123,01101001",
    };
    monitorLines.insert(monitorLines.end(), ours.begin(), ours.end());
    {
        std::ofstream input(temp.file("in.txt"), std::ios::binary);
        for (const std::string& l : monitorLines) input << l << "\n";
    }
    const std::string dir = temp.path();
    ASSERT_EQ(std::system(("gen_packets -o " + dir + "/t.wav " + dir + "/in.txt >/dev/null 2>&1").c_str()),
              0);
    const std::string printed = shell("atest " + dir + "/t.wav 2>/dev/null").output;
    std::vector<std::string> modemLines;
    const std::regex colour("\x1b\\[[0-9;]*m");
    std::stringstream lines(printed);
    for (std::string l; std::getline(lines, l);) {
        l = std::regex_replace(l, colour, "");
        if (l.rfind("[0] ", 0) == 0) modemLines.push_back(l.substr(4));
    }
    ASSERT_EQ(modemLines.size(), monitorLines.size()) << printed;
    for (std::size_t i = 0; i < monitorLines.size(); ++i) {
        SCOPED_TRACE(monitorLines[i]);
        EXPECT_EQ(line(kissOfMonitorLine(monitorLines[i], "\n")), withInvalidUtf8Escaped(modemLines[i]));
    }
}

}  // namespace
