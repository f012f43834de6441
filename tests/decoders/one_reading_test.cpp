// Every output reads a frame alike. Each frame of the bundled sample (whole
// and cut short at every length), the two real captures, the frames the test builders make, the fuzz seed
// corpora and a table of odd frames goes through the screen's header line
// (decodeHeader: the header line read back, and the body), the TNC2 line and
// the JSON line. Wherever two of them render a frame, they must agree on the
// source, the destination, the digipeaters (and, in the two line formats,
// their has-been-repeated bits), the KISS port and the information bytes.
// A frame one side shows and the other calls damaged is counted under the
// reason, and only the reasons the outputs are known to differ on may occur:
// the screen shows any callsign characters and ignores the destination's end
// mark, and it has a fixed line for FlexNet frames; the line formats show
// frames of every KISS port. The counts are printed for the record.
//
// Each frame is played on port 0 and again moved to port 1 (its SMACK check
// bytes made anew), read as a monitor of port 1 reads it. The frames of a
// corpus are read in their order through one table of modulo-128 links, as
// the receive path reads them: where the outputs show an I or S frame's
// N(R) and N(S), they must agree on them and (screen and JSON) on the
// modulus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decoders/ax25_raw.h"
#include "decoders/header_line.h"
#include "decoders/json_line.h"
#include "decoders/modulo128_links.h"
#include "decoders/tnc2_line.h"
#include "link/pcap_file.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "support/ip_builder.h"
#include "support/net_builder.h"

namespace {

using ax25::Bytes;

const std::string Source = VESK_SOURCE_DIR;

// --- the frames -------------------------------------------------------------

struct Corpus {
    std::string name;
    std::vector<Bytes> frames;
};

std::vector<Bytes> pcapFrames(const std::string& path) {
    std::vector<Bytes> out;
    PcapReader reader;
    LinkOpenError error;
    if (!reader.open(path, error)) return out;
    while (reader.next() == PcapReader::Next::Frame)
        out.emplace_back(reader.frame().data(), reader.frame().data() + reader.frame().size());
    return out;
}

std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes uiPayload(uint8_t pid, const Bytes& body) {
    // The KISS decoder takes frames of up to 500 bytes.
    return ax25::kissPayload(ax25::frameBytes(ax25::ui("DL1ABC-3", "DB0XYZ", pid, ax25::prefix(body, 460))));
}

// Bodies of one protocol, each sent in a UI frame with its PID.
std::vector<Bytes> asFrames(uint8_t pid, const std::vector<Bytes>& bodies) {
    std::vector<Bytes> out;
    for (const Bytes& b : bodies) out.push_back(uiPayload(pid, b));
    return out;
}

// Frames the outputs could read differently.
std::vector<Bytes> oddFrames() {
    using namespace ax25;
    auto payload = [](const Frame& f, bool smack = false, uint8_t command = 0) {
        return kissPayload(frameBytes(f), smack, command);
    };
    Frame lower = ui("DL1ABC", "CQ", 0xF0, "x");
    lower.source.call = "dl1abc";
    Frame blankInside = ui("DL1ABC", "CQ", 0xF0, "x");
    blankInside.source.call = "DL ABC";
    Frame allBlank = ui("DL1ABC", "CQ", 0xF0, "x");
    allBlank.destination.call = "      ";
    Frame control = ui("DL1ABC", "CQ", 0xF0, "x");
    control.source.call = "A\rB";
    Frame dama = command("DB0XYZ", "DL1ABC", ctlI(2, 1), {"DB0AAA*"});
    dama.source.reserved = 0x40;
    dama.pid = 0xF0;
    dama.info = toBytes("DAMA");
    Frame bothC = command("DL1ABC", "DB0XYZ", ctlRR(3, true));
    bothC.source.cBit = true;
    Frame v1 = ui("DL1ABC", "DB0XYZ", 0xF0, "v1");
    v1.destination.cBit = false;
    Frame flexNet = ui("DL1ABC", "CQ", 0xF0, "x");
    Bytes flexNetBytes = payload(flexNet);
    flexNetBytes[5] |= 0x01;
    Bytes destinationEnd = payload(ui("DL1ABC", "CQ", 0xF0, "x"));
    destinationEnd[7] |= 0x01;
    Bytes badSmack = payload(ui("DL1ABC", "CQ", 0xF0, "check"), true);
    badSmack.back() ^= 0x01;
    Bytes noPid = payload(ui("DL1ABC", "CQ", 0xF0, ""));
    noPid.pop_back();
    const std::vector<std::string> eight = {"D1*", "D2*", "D3-1", "D4", "D5", "D6", "D7", "D8-15"};
    std::vector<std::string> nine = eight;
    nine.push_back("D9");
    return {
        payload(ui("DL1ABC-15", "APRS", 0xF0, "ssid 15", {"WIDE1-1*", "WIDE2-1"})),
        payload(ui("DL1ABC", "CQ", 0xF0, "eight", eight)),
        payload(ui("DL1ABC", "CQ", 0xF0, "nine", nine)),
        payload(ui("DL1ABC", "QST-1", 0xF0, "broadcast")),
        payload(ui("DL1ABC", "CQ", 0xF0, Bytes{0x00, 0x0D, 0x0A, 0x7F, 0xC0, 0xDB, 0xFF, 0xC3, 0xA4})),
        payload(lower),
        payload(blankInside),
        payload(allBlank),
        payload(control),
        payload(dama),
        payload(bothC),
        payload(v1),
        payload(command("DL1ABC", "DB0XYZ", 0x6F)),  // SABME: no name on the screen
        payload(ui("DL1ABC", "CQ", 0xF0, "smack"), true),
        badSmack,
        payload(ui("DL1ABC", "CQ", 0xF0, "port 2"), false, 0x20),
        payload(ui("DL1ABC", "CQ", 0xF0, "smack port 2"), true, 0x20),
        flexNetBytes,
        destinationEnd,
        noPid,
        prefix(payload(ui("DL1ABC", "CQ", 0xF0, "")), 15),
        prefix(payload(ui("DL1ABC", "CQ", 0xF0, "", {"D1"})), 18),
        Bytes{0x01, 0x32},
        Bytes{0x00},
        Bytes{},
    };
}

// Sessions of modulo 128: set up with SABME and XID, I frames of every
// second control byte, S frames, a multi-SREJ, TEST and FRMR; a session
// whose set-up was not heard, marked by two frames; and a modulo-8 session
// beside them.
std::vector<Bytes> modulo128Frames() {
    using namespace ax25;
    auto payload = [](const Frame& f) { return kissPayload(frameBytes(f)); };
    const std::string U = "DL1AAA", B = "DB0BOX", L = "DL2LLL", M = "DB0MID", O = "DB0OLD";
    std::vector<Bytes> out = {payload(command(U, B, ctlSABME())), payload(response(B, U, ctlUA()))};
    Frame xidResponse = response(B, U, ctlXID());
    xidResponse.info = {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, 0x80, 0xA8, 0x22};
    out.push_back(payload(xidResponse));
    for (int second = 0; second < 256; ++second) {
        Frame i = command(
            U, B, ExtendedControl{static_cast<uint8_t>((second % 128) << 1), static_cast<uint8_t>(second)});
        i.pid = 0xF0;
        i.info = toBytes("Text " + std::to_string(second) + "\r");
        out.push_back(payload(i));
        out.push_back(payload(response(B, U, ctlRR128(second >> 1, second & 1))));
    }
    Frame srej = response(B, U, ctlSREJ128(17, true));
    srej.info = {0x24, 0x28};
    out.push_back(payload(srej));
    out.push_back(payload(response(B, U, ctlRNR128(3))));
    out.push_back(payload(response(B, U, ctlREJ128(126, true))));
    Frame test = command(U, B, ctlTEST());
    test.info = toBytes("ping");
    out.push_back(payload(test));
    Frame frmr = response(B, U, ctlFRMR());
    frmr.info = {0x1A, 0x3B, 0xC8, 0x23, 0x08};
    out.push_back(payload(frmr));
    // Read as modulo 8 until the second of two frames that are modulo 128 only.
    out.push_back(payload(response(M, L, ctlRR128(40))));
    out.push_back(payload(iFrame128(L, M, 40, 99, 0xF0, "mitten drin")));
    out.push_back(payload(iFrame128(L, M, 40, 100, 0xCF, "NET/ROM")));
    Frame old = command(U, O, ctlI(3, 5));
    old.pid = 0xF0;
    old.info = toBytes("modulo 8");
    out.push_back(payload(old));
    out.push_back(payload(response(O, U, ctlRR(6))));
    return out;
}

std::vector<Corpus> corpora() {
    std::vector<Corpus> all;
    all.push_back({"sample", ax25::kissPayloadsOfFile(Source + "/examples/sample-channel.kiss")});
    // Every frame of the sample cut short, for the frames each output calls
    // damaged.
    Corpus cut{"sample cut short", {}};
    for (const Bytes& f : all.back().frames)
        for (std::size_t n = 1; n < f.size(); ++n) cut.frames.push_back(ax25::prefix(f, n));
    all.push_back(cut);
    all.push_back({"tarpn_live.kiss", ax25::kissPayloadsOfFile(Source + "/tests/data/tarpn_live.kiss")});
    all.push_back({"tarpn_live_kiss.pcap", pcapFrames(Source + "/tests/data/tarpn_live_kiss.pcap")});
    all.push_back(
        {"direwolf", ax25::kissPayloadsOfFile(Source + "/tests/data/direwolf16_kisstcp_2frames.kiss")});
    all.push_back(
        {"direwolf sessions", ax25::kissPayloadsOfFile(Source + "/tests/data/direwolf16_sessions.kiss")});
    all.push_back({"modulo 128", modulo128Frames()});

    Corpus built{"test builders", oddFrames()};
    std::vector<Bytes> datagrams;
    for (const ipb::Sample& s : ipb::samples()) datagrams.push_back(s.bytes);
    for (const auto& [pid, bodies] :
         std::vector<std::pair<uint8_t, std::vector<Bytes>>>{{0xCC, datagrams},
                                                             {0xCD, net::samples::arp()},
                                                             {0xCF, net::samples::netrom()},
                                                             {0x08, net::samples::segment()},
                                                             {0xF0, net::samples::escaped()}})
        for (const Bytes& f : asFrames(pid, bodies)) built.frames.push_back(f);
    all.push_back(built);

    // The fuzz seeds: KISS streams for the whole frame path, destination and
    // information field for APRS, bodies for the body decoders.
    Corpus fuzz{"fuzz seeds", {}};
    for (const std::string& f : filesUnder(Source + "/fuzz/corpus/frame_path"))
        for (const Bytes& p : ax25::kissPayloadsOfFile(f)) fuzz.frames.push_back(p);
    for (const std::string& f : filesUnder(Source + "/fuzz/corpus/aprs")) {
        const Bytes seed = fileBytes(f);
        if (seed.size() < 6) continue;
        ax25::Frame frame = ax25::ui("DL1ABC", "APRS", 0xF0, Bytes(seed.begin() + 6, seed.end()));
        frame.destination.call = std::string(seed.begin(), seed.begin() + 6);
        fuzz.frames.push_back(ax25::kissPayload(ax25::frameBytes(frame)));
    }
    const std::pair<const char*, uint8_t> bodyCorpora[] = {{"arp", 0xCD},     {"ip", 0xCC},
                                                           {"netrom", 0xCF},  {"segment", 0x08},
                                                           {"escaped", 0xF0}, {"broadcast", 0xBB}};
    for (const auto& [name, pid] : bodyCorpora)
        for (const std::string& f : filesUnder(Source + "/fuzz/corpus/" + name))
            fuzz.frames.push_back(uiPayload(pid, fileBytes(f)));
    all.push_back(fuzz);
    return all;
}

// The frame on port 1: the command byte's port bits set, a SMACK frame's
// check bytes computed anew over the new command byte.
Bytes onPortOne(const Bytes& p) {
    if (p.empty() || (p[0] & 0x7F) != 0) return p;
    if (p[0] == 0x00) {
        Bytes q = p;
        q[0] = 0x10;
        return q;
    }
    if (p.size() < 3) return p;
    const bool goodCheck = ax25::crc16Arc(p.data(), p.size()) == 0;
    Bytes q(p.begin(), p.end() - 2);
    q[0] = 0x90;
    const uint16_t crc = ax25::crc16Arc(q.data(), q.size());
    q.push_back(static_cast<uint8_t>(crc & 0xFF));
    q.push_back(static_cast<uint8_t>((crc >> 8) ^ (goodCheck ? 0 : 1)));
    return q;
}

// --- what each output says of a frame ------------------------------------------

struct Reading {
    bool whole = false;
    int nr = -1, ns = -1;  // as far as the output shows them
    int modulo = 0;        // 8 or 128 where the output says it, else 0
    std::string reason;    // of a frame not rendered: the damage, or that it is a KISS command
    int port = -1;
    std::string source, destination;
    std::vector<std::string> digipeaters;
    int lastRepeated = -1;  // the digipeater the line formats mark (the last one with H set)
    bool hasInfo = false;   // the information bytes are shown (else only their count)
    Bytes info;
    std::size_t infoLength = 0;
};

std::vector<std::string> split(const std::string& s, char c) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(c, start)) != std::string::npos; start = at + 1)
        out.push_back(s.substr(start, at - start));
    out.push_back(s.substr(start));
    return out;
}

void readPath(const std::string& path, Reading& r) {
    const std::size_t arrow = path.find('>');
    r.source = path.substr(0, arrow);
    std::vector<std::string> parts = split(path.substr(arrow + 1), ',');
    r.destination = parts[0];
    for (std::size_t k = 1; k < parts.size(); ++k) {
        std::string d = parts[k];
        if (!d.empty() && d.back() == '*') {
            d.pop_back();
            r.lastRepeated = static_cast<int>(k - 1);
        }
        r.digipeaters.push_back(d);
    }
}

// The TNC2 line with the port shown: "[1] SOURCE>DEST,DIGI*:info" or one
// line in brackets.
Reading tnc2Reading(const Ax25Frame& f) {
    auto line = std::make_unique<Tnc2Line>();
    Tnc2Options options;
    options.showPort = true;
    formatTnc2Line(f, options, *line);
    const std::string text(line->view());
    Reading r;
    const std::size_t portEnd = text.find("] ");
    r.port = std::stoi(text.substr(1, portEnd - 1));
    const std::string rest = text.substr(portEnd + 2);
    if (rest[0] != '[') {
        const std::size_t colon = rest.find(':');
        readPath(rest.substr(0, colon), r);
        r.whole = r.hasInfo = true;
        r.info = ax25::unescapeHex(rest.substr(colon + 1));
        r.infoLength = r.info.size();
        return r;
    }
    const std::size_t len = rest.rfind(" Len ");
    r.infoLength = std::stoul(rest.substr(len + 5));
    if (rest.rfind("[KISS Befehl", 0) == 0) {
        r.reason = "KISS command";
    } else if (rest.rfind("[fehlerhaft: ", 0) == 0) {
        r.reason = rest.substr(13, len - 13);
    } else {
        r.whole = true;
        readPath(rest.substr(1, rest.find(':') - 1), r);
        // ":I R3 S17 ..." or ":RR R3 ..."
        const std::string fields = rest.substr(rest.find(':'));
        const std::size_t nr = fields.find(" R"), ns = fields.find(" S");
        if (nr != std::string::npos && std::isdigit(static_cast<unsigned char>(fields[nr + 2])))
            r.nr = std::stoi(fields.substr(nr + 2));
        if (ns != std::string::npos && std::isdigit(static_cast<unsigned char>(fields[ns + 2])))
            r.ns = std::stoi(fields.substr(ns + 2));
    }
    return r;
}

Bytes base64Decoded(const std::string& s) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : s) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

Reading jsonReading(const Ax25Frame& f) {
    static JsonLine line;
    formatJsonLine(f, JsonLineOptions{}, line);
    const nlohmann::json o = nlohmann::json::parse(line.view());
    Reading r;
    r.port = o["port"];
    if (o["kiss"] == "command") {
        r.reason = "KISS command";
        r.infoLength = o["length"];
        return r;
    }
    if (o["damaged"]) {
        // The damage under the name the TNC2 line gives it.
        for (int d = 1; d <= static_cast<int>(FrameDamage::SmackCrc); ++d)
            if (damageCode(static_cast<FrameDamage>(d)) == o["damage"].get<std::string>())
                r.reason = damageText(static_cast<FrameDamage>(d));
        r.infoLength = o["length"];
        return r;
    }
    r.whole = true;
    r.source = o["source"];
    r.destination = o["destination"];
    for (const auto& d : o["path"]) {
        r.digipeaters.push_back(d["call"]);
        if (d["repeated"]) r.lastRepeated = static_cast<int>(r.digipeaters.size() - 1);
    }
    r.hasInfo = true;
    r.info = base64Decoded(o["info_base64"]);
    r.infoLength = r.info.size();
    r.nr = o.value("nr", -1);
    r.ns = o.value("ns", -1);
    if (r.nr >= 0) r.modulo = o.value("modulo", 8);
    return r;
}

// The screen: a frame decodeHeader decodes whose line reads back.
struct ScreenReading {
    bool shown = false;
    int nr = -1, ns = -1, modulo = 0;  // of I and S frames whose control field has a name
    bool flexNet = false;
    std::string line;
    std::string source, destination;
    std::vector<std::string> digipeaters;
    Bytes body;
};

ScreenReading screenReading(const Ax25Frame& f, uint8_t kissPort) {
    const FixedClock clock;
    DecodedHeader h;
    ScreenReading s;
    s.shown = decodeHeader(f, clock.now(), h, kissPort) && h.infoValid;
    s.line = h.line.str();
    if (!s.shown) return s;
    s.flexNet = s.line.rfind("fm flxcom to test ", 0) == 0;
    s.source = h.info.source.str();
    s.destination = h.info.destination.str();
    if (!h.info.via.empty()) s.digipeaters = split(h.info.via.str(), ',');
    // "I21v", "RR3^"; on a modulo-128 link "I3.17v", "RR.17^".
    const std::string control = h.info.control.str();
    for (const std::string name : {"I", "RR", "RNR", "REJ", "SREJ"}) {
        const std::size_t n = name.size();
        if (control.compare(0, n, name) != 0 || control.size() < n + 2) continue;
        const char next = control[n];
        if (next != '.' && !std::isdigit(static_cast<unsigned char>(next))) continue;
        const std::size_t point = control.find('.');
        s.modulo = point == std::string::npos ? 8 : 128;
        if (name != "I") {
            s.nr = s.modulo == 8 ? next - '0' : std::stoi(control.substr(n + 1));
        } else if (s.modulo == 8) {
            s.nr = control[1] - '0';
            s.ns = control[2] - '0';
        } else {
            s.nr = std::stoi(control.substr(1));
            s.ns = std::stoi(control.substr(point + 1));
        }
        break;
    }
    s.body.assign(h.body.data(), h.body.data() + h.body.size());
    return s;
}

std::string printable(const Bytes& b) {
    std::string s;
    for (uint8_t c : b) s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    return s;
}

// --- the comparison -------------------------------------------------------------

struct Tally {
    std::size_t frames = 0;
    std::size_t allThree = 0;                   // screen, TNC2 and JSON render it and agree
    std::size_t numbered = 0;                   // ... with N(R) (and N(S)) on the screen
    std::size_t modulo128 = 0;                  // ... of a modulo-128 link
    std::size_t linesOnly = 0;                  // of another port: the line formats render it
    std::size_t noneRender = 0;                 // damaged, or a KISS command, for every output
    std::map<std::string, std::size_t> listed;  // one side shows, the other calls damaged
};

void compare(const Bytes& payload, uint8_t kissPort, const std::string& what, Tally& t,
             Modulo128Links& links) {
    Ax25Frame f;
    readAx25Frame(ByteReader(payload.data(), payload.size()), highBitFor(kissPort), f);
    noteFrame(links, f);
    const Reading tnc2 = tnc2Reading(f);
    const Reading json = jsonReading(f);
    const ScreenReading screen = screenReading(f, kissPort);
    ++t.frames;

    // The two line formats read every frame alike.
    ASSERT_EQ(tnc2.whole, json.whole) << what;
    ASSERT_EQ(tnc2.reason, json.reason) << what;
    ASSERT_EQ(tnc2.port, json.port) << what;
    ASSERT_EQ(tnc2.infoLength, json.infoLength) << what;
    if (tnc2.whole) {
        ASSERT_EQ(tnc2.source, json.source) << what;
        ASSERT_EQ(tnc2.destination, json.destination) << what;
        ASSERT_EQ(tnc2.digipeaters, json.digipeaters) << what;
        ASSERT_EQ(tnc2.lastRepeated, json.lastRepeated) << what;
        ASSERT_EQ(tnc2.nr, json.nr) << what;
        ASSERT_EQ(tnc2.ns, json.ns) << what;
        if (tnc2.hasInfo) {
            ASSERT_EQ(printable(tnc2.info), printable(json.info)) << what;
            ASSERT_EQ(tnc2.info, json.info) << what;
        }
    }

    if (screen.shown && screen.flexNet) {
        // Not the frame's fields but the fixed line.
        ++t.listed["screen: FlexNet line; lines: " + (json.whole ? "whole" : json.reason)];
        return;
    }
    if (screen.shown && json.whole) {
        ++t.allThree;
        ASSERT_EQ(json.port, kissPort) << what << ": " << screen.line;
        ASSERT_EQ(screen.source, json.source) << what << ": " << screen.line;
        ASSERT_EQ(screen.destination, json.destination) << what << ": " << screen.line;
        ASSERT_EQ(screen.digipeaters, json.digipeaters) << what << ": " << screen.line;
        ASSERT_EQ(printable(screen.body), printable(json.info)) << what << ": " << screen.line;
        ASSERT_EQ(screen.body, json.info) << what << ": " << screen.line;
        if (screen.modulo != 0) {
            ++t.numbered;
            ASSERT_EQ(screen.modulo, json.modulo) << what << ": " << screen.line;
            ASSERT_EQ(screen.nr, json.nr) << what << ": " << screen.line;
            ASSERT_EQ(screen.ns, json.ns) << what << ": " << screen.line;
            if (screen.modulo == 128) ++t.modulo128;
        }
        return;
    }
    if (screen.shown) {
        // The screen shows callsigns as they came and reads the address
        // field on past the destination's end mark.
        const bool known = (json.reason == damageText(FrameDamage::BadCallsign)) ||
                           (json.reason == damageText(FrameDamage::AddressCut) && f.destination.extension);
        ASSERT_TRUE(known) << what << ": the screen shows " << screen.line << ", the lines say "
                           << json.reason;
        ++t.listed["screen shows; lines: " + json.reason];
        return;
    }
    if (json.whole) {
        // Only the monitored port's frames reach the screen.
        ASSERT_NE(json.port, kissPort) << what << ": the screen shows [fehlerhaft] " << screen.line;
        ++t.linesOnly;
        return;
    }
    ++t.noneRender;
}

TEST(OneReading, EveryOutputReadsEveryFrameAlike) {
    std::map<std::string, Tally> tallies;
    for (const Corpus& c : corpora()) {
        ASSERT_FALSE(c.frames.empty()) << c.name;
        auto links = std::make_unique<Modulo128Links>();
        for (std::size_t k = 0; k < c.frames.size(); ++k) {
            const std::string what = c.name + " frame " + std::to_string(k);
            compare(c.frames[k], 0, what, tallies[c.name], *links);
            compare(onPortOne(c.frames[k]), 1, what + " on port 1", tallies[c.name], *links);
            if (HasFatalFailure()) return;
        }
    }
    Tally all;
    for (const auto& [name, t] : tallies) {
        std::cout << name << ": " << t.frames << " readings, " << t.allThree
                  << " rendered alike by all three (" << t.numbered << " with their numbers, " << t.modulo128
                  << " of them modulo 128), " << t.linesOnly << " of another port (line formats only), "
                  << t.noneRender << " damaged or KISS commands for all\n";
        all.frames += t.frames;
        all.allThree += t.allThree;
        all.modulo128 += t.modulo128;
        for (const auto& [reason, n] : t.listed) {
            std::cout << "    " << n << " x " << reason << "\n";
            all.listed[reason] += n;
        }
    }
    std::cout << "in all: " << all.frames << " readings, " << all.allThree
              << " rendered alike by all three\n";
    for (const auto& [reason, n] : all.listed) std::cout << "    " << n << " x " << reason << "\n";
    EXPECT_GT(all.allThree, 1000u);
    EXPECT_GT(all.modulo128, 1000u);
}

}  // namespace
