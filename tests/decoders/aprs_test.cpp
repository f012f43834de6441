#include "decoders/aprs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ax25_builder.h"
#include "support/fake_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- the packet table --------------------------------------------------------------

struct Packet {
    int line = 0;
    std::string monitor;      // as written in the table
    std::string destination;  // the frame's destination callsign
    Bytes info;
    std::map<std::string, std::string> expected;
};

void readExpectations(const std::string& text, std::map<std::string, std::string>& into) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) throw std::runtime_error("no '=' in: " + text);
        const std::string key = text.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < text.size() && text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const std::size_t blank = text.find(' ', i);
            value = text.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
            i = blank == std::string::npos ? text.size() : blank;
        }
        into[key] = value;
    }
}

std::vector<Packet> packetTable() {
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/data/aprs_packets.txt");
    std::vector<Packet> packets;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == ' ') {
            if (!packets.empty()) readExpectations(line, packets.back().expected);
            continue;
        }
        Packet p;
        p.line = number;
        p.monitor = line;
        const std::size_t colon = line.find(':');
        const std::size_t arrow = line.find('>');
        const std::size_t comma = line.find(',', arrow);
        p.destination = line.substr(arrow + 1, (comma < colon ? comma : colon) - arrow - 1);
        p.info = ax25::unescapeHex(line.substr(colon + 1));
        packets.push_back(p);
    }
    return packets;
}

std::string spanText(const Bytes& info, AprsSpan s) {
    return std::string(reinterpret_cast<const char*>(info.data()) + s.offset, s.length);
}

constexpr std::pair<AprsKind, const char*> KindNames[] = {
    {AprsKind::Position, "position"},
    {AprsKind::MicE, "mice"},
    {AprsKind::Object, "object"},
    {AprsKind::Item, "item"},
    {AprsKind::Message, "message"},
    {AprsKind::Ack, "ack"},
    {AprsKind::Reject, "reject"},
    {AprsKind::Bulletin, "bulletin"},
    {AprsKind::Announcement, "announcement"},
    {AprsKind::TelemetryNames, "tparm"},
    {AprsKind::TelemetryUnits, "tunit"},
    {AprsKind::TelemetryEquations, "teqns"},
    {AprsKind::TelemetryBits, "tbits"},
    {AprsKind::Status, "status"},
    {AprsKind::Weather, "weather"},
    {AprsKind::Telemetry, "telemetry"},
    {AprsKind::ThirdParty, "thirdparty"},
    {AprsKind::Capabilities, "capabilities"},
    {AprsKind::Query, "query"},
    {AprsKind::Other, "other"},
};

std::string kindName(AprsKind k) {
    for (const auto& [kind, name] : KindNames)
        if (kind == k) return name;
    return "?";
}

// A value as the table writes it: "?" unknown, "" absent.
template <class T>
std::string valueText(const AprsValue<T>& v) {
    if (v.state == AprsField::Absent) return "";
    if (v.state == AprsField::Unknown) return "?";
    std::ostringstream s;
    s << v.value;
    return s.str();
}

std::string phgText(const AprsPhg& p) {
    if (p.state == AprsField::Absent) return "";
    if (p.state == AprsField::Unknown) return "?";
    return std::to_string(p.power) + std::to_string(p.height) + std::to_string(p.gain) +
           std::to_string(p.directivity);
}

std::string timeText(const AprsTime& t) {
    if (t.state == AprsField::Absent) return "";
    if (t.state == AprsField::Unknown) return "?";
    char b[16];
    if (t.kind == 'm')
        std::snprintf(b, sizeof b, "%02d%02d%02d%02d", t.month, t.day, t.hour, t.minute);
    else if (t.kind == 'h')
        std::snprintf(b, sizeof b, "%02d%02d%02dh", t.hour, t.minute, t.second);
    else
        std::snprintf(b, sizeof b, "%02d%02d%02d%c", t.day, t.hour, t.minute, t.kind);
    return b;
}

std::string micEMessage(const AprsMicE& m) {
    switch (m.messageKind) {
        case MicEMessageKind::Standard:
            return "M" + std::to_string(7 - m.message);
        case MicEMessageKind::Custom:
            return "C" + std::to_string(7 - m.message);
        case MicEMessageKind::Emergency:
            return "emergency";
        case MicEMessageKind::Unknown:
            return "unknown";
    }
    return "";
}

// Every field of the record the table can name, as the table writes it.
std::map<std::string, std::string> decoded(const Packet& p, const AprsRecord& r) {
    std::map<std::string, std::string> d;
    auto put = [&](const std::string& key, const std::string& value) {
        if (!value.empty()) d[key] = value;
    };
    d["kind"] = kindName(r.kind);
    if (r.position.state == AprsField::Unknown) {
        d["lat"] = "?";
    } else if (r.position.state == AprsField::Valid) {
        d["lat"] = std::to_string(r.position.latitude / 600000.0);
        d["lon"] = std::to_string(r.position.longitude / 600000.0);
        if (r.position.ambiguity) d["amb"] = std::to_string(r.position.ambiguity);
    }
    if (r.position.symbolCode) d["sym"] = std::string{r.position.symbolTable, r.position.symbolCode};
    put("time", timeText(r.time));
    put("course", valueText(r.course));
    put("speed", valueText(r.speed));
    put("alt", valueText(r.altitude));
    put("bearing", valueText(r.bearing));
    put("nrq", valueText(r.nrq));
    put("phg", phgText(r.phg));
    put("dfs", phgText(r.dfs));
    if (r.range.valid()) {
        char b[16];
        std::snprintf(b, sizeof b, "%.1f", r.range.value);
        d["range"] = b;
        if (d["range"].size() > 2 && d["range"].substr(d["range"].size() - 2) == ".0")
            d["range"].resize(d["range"].size() - 2);
    } else {
        put("range", valueText(r.range));
    }
    if (r.messaging) d["messaging"] = "1";
    if (r.kind == AprsKind::Object || r.kind == AprsKind::Item) d["killed"] = r.killed ? "1" : "0";
    put("name", spanText(p.info, r.name));
    put("to", spanText(p.info, r.addressee));
    put("id", spanText(p.info, r.messageId));
    put("replyack", spanText(p.info, r.replyAck));
    put("group", spanText(p.info, r.group));
    put("text", spanText(p.info, r.text));
    put("query", spanText(p.info, r.queryType));
    if (r.kind == AprsKind::MicE) d["msg"] = micEMessage(r.micE);
    put("radio", std::string(r.micE.manufacturer));
    if (r.thirdPartyCount) d["third"] = std::to_string(r.thirdPartyCount);
    if (r.layout == AprsField::Unknown) d["layout"] = "unknown";
    const AprsWeather& w = r.weather;
    put("wdir", valueText(w.windDirection));
    put("wspd", valueText(w.windSpeed));
    put("gust", valueText(w.gust));
    put("temp", valueText(w.temperature));
    put("rain1h", valueText(w.rainHour));
    put("rain24h", valueText(w.rainDay));
    put("rainmid", valueText(w.rainMidnight));
    put("hum", valueText(w.humidity));
    put("baro", valueText(w.pressure));
    put("lum", valueText(w.luminosity));
    put("snow", valueText(w.snow));
    if (r.kind == AprsKind::Telemetry) {
        put("seq", spanText(p.info, r.telemetry.sequence));
        for (int k = 0; k < 5; ++k) put("a" + std::to_string(k + 1), valueText(r.telemetry.analog[k]));
        if (r.telemetry.bits.valid()) {
            std::string bits;
            for (int k = 7; k >= 0; --k) bits.push_back((r.telemetry.bits.value >> k) & 1 ? '1' : '0');
            d["bits"] = bits;
        } else {
            put("bits", valueText(r.telemetry.bits));
        }
    }
    return d;
}

bool sameValue(const std::string& key, const std::string& expected, const std::string& actual) {
    if ((key == "lat" || key == "lon") && expected != "?" && actual != "?" && !actual.empty())
        return std::fabs(std::stod(expected) - std::stod(actual)) < 2e-6;
    if ((key == "a1" || key == "a2" || key == "a3" || key == "a4" || key == "a5") && expected != "?" &&
        actual != "?" && !actual.empty())
        return std::stod(expected) == std::stod(actual);
    return expected == actual;
}

TEST(AprsPacketTable, EveryPacketDecodesToTheValuesWrittenBesideIt) {
    const std::vector<Packet> packets = packetTable();
    ASSERT_GT(packets.size(), 90u);
    for (const Packet& p : packets) {
        SCOPED_TRACE("line " + std::to_string(p.line) + ": " + p.monitor);
        AprsRecord r;
        ASSERT_TRUE(parseAprs(ByteReader(p.info.data(), p.info.size()), p.destination, r));
        std::map<std::string, std::string> got = decoded(p, r);
        for (const auto& [key, value] : p.expected) EXPECT_PRED3(sameValue, key, value, got[key]) << key;
        // What the table does not name must not be there (symbol, text and
        // names are checked only where given).
        for (const auto& [key, value] : got) {
            if (p.expected.count(key) || key == "sym" || key == "text" || key == "name" || key == "to" ||
                key == "seq" || key == "msg" || key == "killed" || key == "group")
                continue;
            ADD_FAILURE() << "not in the table: " << key << "=" << value;
        }
    }
}

// --- what is shown ---------------------------------------------------------------------

struct Shown {
    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> attrs;
    int row = 0, column = 0;
};

constexpr uint8_t AprsColour = 0x3B;
constexpr uint8_t Before = 0x07;

Shown show(const std::string& destination, const Bytes& info, const std::string& before = "") {
    TextScreen screen;
    LineCollector sink;
    screen.setSink(&sink);
    Settings settings;
    settings.Farbe_APRS = AprsColour;
    screen.setAttribute(Before);
    screen.write(before);
    const DecoderContext ctx{screen, settings};
    decodeAprs(ctx, ByteReader(info.data(), info.size()), destination);
    Shown s;
    s.lines = sink.lines;
    s.attrs = sink.attrs;
    s.lines.push_back(sink.pending);
    s.attrs.push_back(sink.pendingAttrs);
    s.row = screen.row();
    s.column = screen.column();
    EXPECT_EQ(screen.attribute(), Before);  // the colour is put back
    return s;
}

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(AprsLines, APositionShowsItsValuesInMetricAndTheCommentOnASecondLine) {
    const Shown s = show("APRS", bytes("@092345z4903.50N/07201.75W>088/036/A=001234 Test"), "text");
    const std::vector<std::string> expected = {
        "text",
        "\xB0"
        "APRS"
        "\xB0"
        " Position (Nachrichten) Zeit 09. 23:45 UTC 49\xF8"
        "03.50'N 072\xF8"
        "01.75'W Symbol /> "
        "Auto Kurs 88\xF8 Geschwindigkeit 67 km/h H\x94he 376 m",
        "\xB0"
        "APRS"
        "\xB0"
        " Kommentar: /A=001234 Test",
    };
    EXPECT_EQ(s.lines, expected);
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(s.attrs[i], std::vector<uint8_t>(s.lines[i].size(), AprsColour)) << i;
    EXPECT_EQ(s.attrs[0], std::vector<uint8_t>(4, Before));
}

TEST(AprsLines, EachKindHasItsOwnFirstLine) {
    struct Case {
        const char* destination;
        const char* info;
        std::vector<std::string> lines;
    };
    const std::string m =
        "\xB0"
        "APRS"
        "\xB0"
        " ";
    const Case cases[] = {
        {"S32U6T",
         "`(_fn\"Oj/]Hello=",
         {m + "Mic-E 33\xF8"
              "25.64'N 012\xF8"
              "07.74'W Symbol /j Jeep Kurs 251\xF8 Geschwindigkeit 37 km/h "
              "Meldung R\x81"
              "ckkehr (M3) Ger\x84t Kenwood TM-D710",
          m + "Kommentar: Hello"}},
        {"332U6T",
         "`(_fn\"Oj/",
         {m + "Mic-E 33\xF8"
              "25.64'N 012\xF8"
              "07.74'W Symbol /j Jeep Kurs 251\xF8 "
              "Geschwindigkeit 37 km/h Meldung Notfall"}},
        {"APRS",
         ";LEADER   _092345z4903.50N/07201.75W>",
         {m + "Objekt LEADER gel\x94scht Zeit 09. 23:45 UTC 49\xF8"
              "03.50'N 072\xF8"
              "01.75'W Symbol /> Auto"}},
        {"APRS", ":WU2Z     :Testing{003", {m + "Nachricht an WU2Z Nr. 003", m + "Text: Testing"}},
        {"APRS", ":KB2ICI-14:ack003", {m + "Best\x84tigung an KB2ICI-14 f\x81r Nr. 003"}},
        {"APRS", ":BLN4WX   :Severe Weather", {m + "Bulletin 4 Gruppe WX", m + "Text: Severe Weather"}},
        {"APRS",
         "_10090556c220s004g005t077r000p000P000h50b09900wRSW",
         {m + "Wetter Zeit 09.10. 05:56 Wind 220\xF8 6 km/h B\x94"
              "en 8 km/h Temperatur 25.0\xF8"
              "C Regen 1 h 0.0 mm "
              "Regen 24 h 0.0 mm Regen seit Mitternacht 0.0 mm Feuchte 50% Luftdruck 990.0 hPa",
          m + "Station: wRSW"}},
        {"APRS",
         "T#005,199,000,12.5,073,123,01101001",
         {m + "Telemetrie Nr. 005 Werte 199 0 12.5 73 123 Bits 01101001"}},
        {"APRS",
         "}KB2ICI>APRS,TCPIP*:>Gateway status",
         {m + "Fremdverkehr KB2ICI>APRS,TCPIP*: Status", m + "Text: Gateway status"}},
        {"APRS", "$GPRMC,063909,A", {m + "NMEA-Daten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        // The last line is the one left open.
        EXPECT_EQ(show(c.destination, bytes(c.info)).lines, c.lines);
    }
}

TEST(AprsLines, FieldsThatDoNotParseSayUnbekanntAndTheRestStillShows) {
    const std::string m =
        "\xB0"
        "APRS"
        "\xB0"
        " ";
    EXPECT_EQ(
        show("APRS", bytes("/992345z49x3.50N/07201.75W>088/0x6/A=00x234 still here")).lines,
        (std::vector<std::string>{m + "Position Zeit unbekannt unbekannt Symbol /> Auto H\x94he unbekannt",
                                  m + "Kommentar: 088/0x6/A=00x234 still here"}));
    EXPECT_EQ(show("APRS", bytes("!4903.50N/07201.75W>088/036/A=00x234")).lines,
              (std::vector<std::string>{m + "Position 49\xF8"
                                            "03.50'N 072\xF8"
                                            "01.75'W Symbol /> Auto Kurs 88\xF8 "
                                            "Geschwindigkeit 67 km/h H\x94he unbekannt",
                                        m + "Kommentar: /A=00x234"}));
    EXPECT_EQ(show("APRS", bytes(":WU2Z:Hi")).lines,
              (std::vector<std::string>{m + "Nachricht unbekannt", m + "Text: WU2Z:Hi"}));
    EXPECT_EQ(
        show("APRS", bytes("}A>B:}C>D:}E>F:}G>H:>deep")).lines,
        (std::vector<std::string>{m + "Fremdverkehr A>B: Fremdverkehr C>D: Fremdverkehr E>F: Fremdverkehr "
                                      "unbekannt",
                                  m + "Kopf: G>H"}));
}

TEST(AprsLines, TextFromTheAirNeverMovesTheCursor) {
    // A comment with CR, LF and a backspace, a message addressee with a CR.
    const Shown s = show("APRS", bytes("!4903.50N/07201.75W-a\rb\nc\bd"));
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1],
              "\xB0"
              "APRS"
              "\xB0"
              " Kommentar: a\rb\nc\bd");
    EXPECT_EQ(s.row, 2);
    EXPECT_EQ(s.column, static_cast<int>(s.lines[1].size()) + 1);
    const Shown m = show("APRS", bytes(":WU\r2Z    :x"));
    EXPECT_EQ(m.lines[0],
              "\xB0"
              "APRS"
              "\xB0"
              " Nachricht an WU\r2Z");
}

TEST(AprsIdentifier, OnlyTheTableOfDataTypesCounts) {
    struct Case {
        const char* info;
        bool aprs;
    };
    const Case cases[] = {
        {"!4903.50N/07201.75W-", true},
        {"=x", true},
        {"/", true},
        {"@", true},
        {"`", true},
        {"'", true},
        {"\x1c", true},
        {"\x1d", true},
        {";", true},
        {")", true},
        {":", true},
        {">", true},
        {"_", true},
        {"T#", true},
        {"T#005", true},
        {"}", true},
        {"<", true},
        {"?", true},
        {"$GPGGA", true},
        {"#", true},
        {"*", true},
        {"%", true},
        {"[", true},
        {"{", true},
        {",", true},
        {"&", true},
        {"T", false},
        {"Test", false},
        {"", false},
        {"Hallo", false},
        {" !4903", false},
        {"\r", false},
        {"\xB0", false},
    };
    for (const Case& c : cases) {
        const std::string_view s(c.info, c.info[0] == 0 ? 0 : std::char_traits<char>::length(c.info));
        EXPECT_EQ(isAprsInformation(ByteReader(reinterpret_cast<const uint8_t*>(s.data()), s.size())), c.aprs)
            << c.info;
        AprsRecord r;
        EXPECT_EQ(parseAprs(ByteReader(reinterpret_cast<const uint8_t*>(s.data()), s.size()), "APRS", r),
                  c.aprs);
    }
}

// Every prefix of every table packet is parsed and shown from a buffer of its
// exact size (a read beyond it stops a sanitizer build) and, with what
// follows filled with 0x00 and with 0xFF, shows the same: nothing is read
// outside the information field.
TEST(AprsPacketTable, NoPrefixOfAPacketIsReadBeyondItsEnd) {
    for (const Packet& p : packetTable()) {
        for (std::size_t n = 0; n <= p.info.size(); ++n) {
            SCOPED_TRACE(p.monitor + " cut to " + std::to_string(n));
            std::unique_ptr<uint8_t[]> alone(new uint8_t[n ? n : 1]);
            std::copy(p.info.begin(), p.info.begin() + static_cast<std::ptrdiff_t>(n), alone.get());
            AprsRecord r;
            parseAprs(ByteReader(alone.get(), n), p.destination, r);
            Bytes zeros(p.info.begin(), p.info.begin() + static_cast<std::ptrdiff_t>(n));
            Bytes ones = zeros;
            zeros.resize(n + 32, 0x00);
            ones.resize(n + 32, 0xFF);
            auto shownFrom = [&](const Bytes& area) {
                TextScreen screen;
                LineCollector sink;
                screen.setSink(&sink);
                Settings settings;
                decodeAprs(DecoderContext{screen, settings}, ByteReader(area.data(), n), p.destination);
                sink.endLine();
                return sink.lines;
            };
            ASSERT_EQ(shownFrom(zeros), shownFrom(ones));
        }
    }
}

TEST(AprsSymbols, NamesOfBothTablesAndOverlays) {
    EXPECT_EQ(aprsSymbolName('/', '-'), "Haus");
    EXPECT_EQ(aprsSymbolName('/', '>'), "Auto");
    EXPECT_EQ(aprsSymbolName('/', '_'), "Wetterstation");
    EXPECT_EQ(aprsSymbolName('\\', '!'), "Notfall");
    EXPECT_EQ(aprsSymbolName('S', '#'), "Digipeater");  // overlay on the alternate table
    EXPECT_EQ(aprsSymbolName('3', '>'), "Fahrzeug");
    EXPECT_EQ(aprsSymbolName('/', '"'), "");  // no symbol there
    EXPECT_EQ(aprsSymbolName('x', '-'), "");  // no table
}

}  // namespace
