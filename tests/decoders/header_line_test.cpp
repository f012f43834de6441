// Frames (bytes in) against the header line, the body and the FrameInfo read
// back from the line.
#include "decoders/header_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <string>

#include "support/ax25_builder.h"
#include "support/fake_platform.h"

using namespace ax25;

namespace {

const std::string Stamp = "21.12.1996  9:05.07";
const std::string Tail = " - " + Stamp;

struct Decoded {
    bool ok = false;
    std::string header;
    std::string body;
    int32_t bodyLength = -1;
    std::string smackMark;
};

// The SMACK mark as the frame processing keeps it: set from a header read
// to its end, left as it was ("stale") by one that was not.
Decoded decode(const Bytes& payload) {
    const FixedClock clock;
    DecodedHeader h;
    Decoded d;
    d.ok = decodeHeader(ByteReader(payload.data(), payload.size()), clock.now(), h);
    d.header = h.line.str();
    d.bodyLength = static_cast<int32_t>(h.body.size());
    d.body = std::string(h.body.restView());
    d.smackMark = h.complete ? (h.smack ? "[SMACK]" : "") : "stale";
    return d;
}

Bytes payloadOf(const Frame& f, bool smack = false) { return kissPayload(frameBytes(f), smack); }

Frame withBothCBits(Frame f, bool value) {
    f.destination.cBit = value;
    f.source.cBit = value;
    return f;
}

Frame dama(Frame f) {
    f.source.reserved = 0x40;
    return f;
}

struct HeaderCase {
    const char* what;
    Bytes payload;
    std::string header;
    std::string source, destination, via, control;
    bool isDama;
    int pid;
    std::string body;
};

class HeaderLineTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLineTable, DecodesAndParsesBack) {
    const HeaderCase& c = GetParam();
    Decoded d = decode(c.payload);
    ASSERT_TRUE(d.ok) << c.what;
    EXPECT_EQ(d.header, c.header) << c.what;
    EXPECT_EQ(d.body, c.body) << c.what;
    EXPECT_EQ(d.bodyLength, static_cast<int32_t>(c.body.size())) << c.what;
    EXPECT_EQ(d.smackMark, "") << c.what;

    FrameInfo info;
    ASSERT_TRUE(parseHeaderLine(Str255(d.header), info)) << c.what;
    EXPECT_EQ(info.source.str(), c.source) << c.what;
    EXPECT_EQ(info.destination.str(), c.destination) << c.what;
    EXPECT_EQ(info.via.str(), c.via) << c.what;
    EXPECT_EQ(info.control.str(), c.control) << c.what;
    EXPECT_EQ(info.stamp.str(), Stamp) << c.what;
    EXPECT_EQ(info.dama, c.isDama) << c.what;
    EXPECT_EQ(info.pid, c.pid) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HeaderLineTable,
    ::testing::Values(
        HeaderCase{"UI text beacon", payloadOf(ui("ABC-1", "QST", 0xF0, "hello")),
                   "fm ABC-1 to QST ctl UIv pid F0 " + Tail, "ABC-1", "QST", "", "UIv", false, 0xF0,
                   "hello"},
        HeaderCase{"two digipeaters, I frame",
                   payloadOf([] {
                       Frame f = command("DL1XYZ-12", "DB0ABC", ctlI(2, 1), {"DB0RGB-3", "DB0FOO*"});
                       f.pid = 0xF0;
                       f.info = toBytes("Text\r");
                       return f;
                   }()),
                   "fm DL1XYZ-12 to DB0ABC via DB0RGB-3,DB0FOO ctl I21v pid F0 " + Tail, "DL1XYZ-12",
                   "DB0ABC", "DB0RGB-3,DB0FOO", "I21v", false, 0xF0, "Text\r"},
        HeaderCase{"both C bits set is a response", payloadOf(withBothCBits(command("A", "B", ctlRR(3, true)), true)),
                   "fm A to B ctl RR3-" + Tail, "A", "B", "", "RR3-", false, -1, ""},
        HeaderCase{"response without final bit", payloadOf(response("A", "B", ctlRR(5))),
                   "fm A to B ctl RR5^" + Tail, "A", "B", "", "RR5^", false, -1, ""},
        HeaderCase{"both C bits clear is version 1",
                   payloadOf(withBothCBits(command("A", "B", ctlSABM(true)), false)),
                   "fm A to B ctl SABM V1" + Tail, "A", "B", "", "SABM V1", false, -1, ""},
        HeaderCase{"UI with poll bit", payloadOf([] {
                       Frame f = ui("A", "B", 0xF0, "x");
                       f.control = ctlUI(true);
                       return f;
                   }()),
                   "fm A to B ctl UI+ pid F0 " + Tail, "A", "B", "", "UI+", false, 0xF0, "x"},
        HeaderCase{"DAMA I frame", payloadOf(dama([] {
                       Frame f = command("DB0DAM", "DL1AA", ctlI(2, 1));
                       f.pid = 0xF0;
                       f.info = toBytes("hi");
                       return f;
                   }())),
                   "fm DB0DAM to DL1AA ctl I21v pid F0  [DAMA]" + Tail, "DB0DAM", "DL1AA", "", "I21vD",
                   true, 0xF0, "hi"},
        HeaderCase{"DAMA frame without PID keeps the blank", payloadOf(dama(command("DB0DAM", "DL1AA", ctlRR(0)))),
                   "fm DB0DAM to DL1AA ctl RR0v [DAMA]" + Tail, "DB0DAM", "DL1AA", "", "RR0v D", true, -1, ""},
        HeaderCase{"UI to QST-1 becomes a broadcast frame", payloadOf(ui("PACSAT", "QST-1", 0xF0, "chunk")),
                   "fm PACSAT to QST-1 ctl UIv pid F0 " + Tail, "PACSAT", "QST-1", "", "UIv-pidConv", false,
                   0xBB, "chunk"},
        HeaderCase{"QST-10 is not QST-1", payloadOf(ui("PACSAT", "QST-10", 0xF0, "c")),
                   "fm PACSAT to QST-10 ctl UIv pid F0 " + Tail, "PACSAT", "QST-10", "", "UIv", false, 0xF0, "c"},
        HeaderCase{"other PID in two hex digits", payloadOf(ui("N0CALL-15", "APRS", 0x08, "\x01\x02")),
                   "fm N0CALL-15 to APRS ctl UIv pid 08 " + Tail, "N0CALL-15", "APRS", "", "UIv", false, 0x08,
                   "\x01\x02"},
        HeaderCase{"empty information field", payloadOf(ui("A", "B", 0xF0, "")),
                   "fm A to B ctl UIv pid F0 " + Tail, "A", "B", "", "UIv", false, 0xF0, ""},
        HeaderCase{"address field ends at the source", [] {
                       Bytes p = payloadOf(command("AB", "CD", ctlDISC(true)));
                       p.push_back('z');  // a byte after the control byte is body
                       return p;
                   }(),
                   "fm AB to CD ctl DISC+" + Tail, "AB", "CD", "", "DISC+", false, -1, "z"}));

TEST(HeaderLine, ControlNamesAndSequenceDigits) {
    struct {
        uint8_t control;
        const char* text;
    } cases[] = {
        {0x01, "RR0"}, {0xE1, "RR7"},  {0x44, "I22"},  {0xEE, "I77"},  {0x25, "RNR1"}, {0x69, "REJ3"},
        {0x63, "UA"},  {0x73, "UA"},   {0x2F, "SABM"}, {0x43, "DISC"}, {0x0F, "DM"},   {0x1F, "DM"},
        {0x03, "UI"},  {0x87, "FRMR"}, {0xE3, ""},     {0x0D, ""},
    };
    for (const auto& c : cases) {
        Frame f = command("A", "B", c.control);
        const std::string name = c.text;
        if ((!name.empty() && name[0] == 'I') || name == "UI") f.pid = 0xF0;
        Decoded d = decode(payloadOf(f));
        ASSERT_TRUE(d.ok) << int(c.control);
        const char mark = (c.control & 0x10) ? '+' : 'v';
        EXPECT_EQ(d.header.substr(0, 15 + std::string(c.text).size()),
                  std::string("fm A to B ctl ") + c.text + mark)
            << int(c.control);
    }
}

TEST(HeaderLine, SmackFramesAreCheckedAndLoseTheirCheckBytes) {
    Frame f = ui("DB0SM-2", "BEACON", 0xF0, "abc\r");
    Decoded plain = decode(payloadOf(f));
    Decoded good = decode(payloadOf(f, true));
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(good.header, plain.header);
    EXPECT_EQ(good.body, "abc\r");
    EXPECT_EQ(good.bodyLength, plain.bodyLength);
    EXPECT_EQ(good.smackMark, "[SMACK]");

    // A byte damaged on the line: the check fails, the header line is whole,
    // the body is still filled.
    Bytes damaged = payloadOf(f, true);
    damaged[damaged.size() - 4] ^= 0x20;
    Decoded bad = decode(damaged);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.header, plain.header);
    EXPECT_EQ(bad.body, "abC\r");
    EXPECT_EQ(bad.smackMark, "[SMACK]");

    // The check covers the check bytes themselves.
    Bytes badCrc = payloadOf(f, true);
    badCrc.back() ^= 0x01;
    EXPECT_FALSE(decode(badCrc).ok);
}

TEST(HeaderLine, CommandBytesOtherThanDataFail) {
    Bytes p = payloadOf(ui("A", "B", 0xF0, "x"));
    for (uint8_t command : {0x05, 0x01, 0x10, 0x81, 0xFF}) {
        p[0] = command;
        Decoded d = decode(p);
        EXPECT_FALSE(d.ok) << int(command);
        EXPECT_EQ(d.header, "fm ") << int(command);
        EXPECT_EQ(d.bodyLength, 0);
        EXPECT_EQ(d.smackMark, "stale") << "a rejected frame leaves the mark";
    }
}

TEST(HeaderLine, FlexNetPlaceholder) {
    Bytes p = payloadOf(ui("DB0FX", "DB0FY", 0xCE, "payload"));
    p[5] |= 0x01;
    Decoded d = decode(p);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.header, "fm flxcom to test ctl ... pid ... " + Tail);
    EXPECT_EQ(d.bodyLength, 0);
    FrameInfo info;
    ASSERT_TRUE(parseHeaderLine(Str255(d.header), info));
    EXPECT_EQ(info.source.str(), "flxcom");
    EXPECT_EQ(info.destination.str(), "test");
    EXPECT_EQ(info.control.str(), "...");
    EXPECT_EQ(info.pid, 4318);
}

TEST(HeaderLine, ShortFramesFailWithWhatWasBuilt) {
    Frame f = command("DL1AA", "DB0AB", ctlI(0, 0), {"DB0XY"});
    f.pid = 0xF0;
    f.info = toBytes("data");
    const Bytes full = payloadOf(f);  // 1 + 21 + 1 + 1 + 4 bytes
    struct {
        std::size_t count;
        std::string header;
    } cases[] = {
        {1, "fm "},
        {5, "fm "},
        {14, "fm "},
        {20, "fm DL1AA to DB0AB"},                     // digipeater cut short
        {22, "fm DL1AA to DB0AB via DB0XY"},           // no control byte
        {23, "fm DL1AA to DB0AB via DB0XY ctl I00v"},  // I frame without PID
    };
    for (const auto& c : cases) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(c.count));
        Decoded d = decode(cut);
        EXPECT_FALSE(d.ok) << c.count;
        EXPECT_EQ(d.header, c.header) << c.count;
        EXPECT_EQ(d.bodyLength, 0) << c.count;
    }
    Decoded justPid = decode(Bytes(full.begin(), full.begin() + 24));
    EXPECT_TRUE(justPid.ok);
    EXPECT_EQ(justPid.bodyLength, 0);

    // A SMACK frame whose check bytes would have to serve as its control byte.
    Bytes noControl = frameBytes(command("A", "B", ctlRR(0)));
    noControl.pop_back();
    EXPECT_FALSE(decode(kissPayload(noControl, true)).ok);
}

TEST(HeaderLine, BlankSourceCallsignDoesNotParse) {
    Decoded d = decode(payloadOf(ui("", "QST", 0xF0, "x")));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.header, "fm to QST ctl UIv pid F0 " + Tail);
    FrameInfo info;
    EXPECT_FALSE(parseHeaderLine(Str255(d.header), info));
}

TEST(HeaderLine, CallsignBytesAreTakenAsTheyCame) {
    // Shifted right, 0x1A becomes a CR; a trailing control character is
    // trimmed from the FrameInfo callsign but stays in the header line.
    Frame f = ui("AB", "CD", 0xF0, "x");
    Bytes p = payloadOf(f);
    p[8 + 2] = 0x1A;  // third source callsign byte
    Decoded d = decode(p);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.header, "fm AB\r to CD ctl UIv pid F0 " + Tail);
    FrameInfo info;
    ASSERT_TRUE(parseHeaderLine(Str255(d.header), info));
    EXPECT_EQ(info.source.str(), "AB");
}

TEST(HeaderLine, ParseOfLinesWithoutSomeItems) {
    FrameInfo info;
    EXPECT_FALSE(parseHeaderLine(Str255("fm A ctl UI"), info));
    EXPECT_FALSE(parseHeaderLine(Str255("fm to B ctl UI"), info));
    ASSERT_TRUE(parseHeaderLine(Str255("fm A to B ctl UIv"), info));
    EXPECT_EQ(info.control.str(), "UIv");
    EXPECT_EQ(info.stamp.str(), "");
    EXPECT_EQ(info.pid, -1);
    ASSERT_TRUE(parseHeaderLine(Str255("fm A to B via C,D ctl I00v pid CC  - x"), info));
    EXPECT_EQ(info.destination.str(), "B");
    EXPECT_EQ(info.via.str(), "C,D");
    EXPECT_EQ(info.pid, 0xCC);
    EXPECT_EQ(info.stamp.str(), "x");
}

}  // namespace

namespace {

// The FrameInfo decodeHeader fills as it builds the line is what the line
// reads back as, field for field: over the bundled sample, the real
// captures, the frame-path fuzz corpus, and random frames whose callsigns
// hold blanks, "[", control characters and SSIDs, with DAMA, V1, unknown
// control bytes, digipeaters and SMACK.
void expectInfoReadsBack(const Bytes& payload, const std::string& what) {
    const FixedClock clock;
    DecodedHeader h;
    if (!decodeHeader(ByteReader(payload.data(), payload.size()), clock.now(), h)) return;
    FrameInfo parsed;
    const bool parses = parseHeaderLine(h.line, parsed);
    ASSERT_EQ(h.infoValid, parses) << what << ": " << h.line.str();
    if (!parses) return;
    const FrameInfo& i = h.info;
    ASSERT_EQ(i.source.str(), parsed.source.str()) << what << ": " << h.line.str();
    ASSERT_EQ(i.destination.str(), parsed.destination.str()) << what << ": " << h.line.str();
    ASSERT_EQ(i.via.str(), parsed.via.str()) << what << ": " << h.line.str();
    ASSERT_EQ(i.control.str(), parsed.control.str()) << what << ": " << h.line.str();
    ASSERT_EQ(i.stamp.str(), parsed.stamp.str()) << what << ": " << h.line.str();
    ASSERT_EQ(i.dama, parsed.dama) << what << ": " << h.line.str();
    ASSERT_EQ(i.pid, parsed.pid) << what << ": " << h.line.str();
}

TEST(HeaderLine, TheInfoBuiltWithTheLineIsWhatTheLineReadsBackAs) {
    const std::string source = VESK_SOURCE_DIR;
    std::vector<std::string> files = {source + "/examples/sample-channel.kiss",
                                      source + "/tests/data/tarpn_live.kiss",
                                      source + "/tests/data/direwolf16_kisstcp_2frames.kiss"};
    for (const auto& entry : std::filesystem::directory_iterator(source + "/fuzz/corpus/frame_path"))
        files.push_back(entry.path().string());
    std::size_t frames = 0;
    for (const std::string& f : files)
        for (const Bytes& payload : kissPayloadsOfFile(f)) {
            expectInfoReadsBack(payload, f);
            ++frames;
        }
    EXPECT_GT(frames, 500u);

    // Address bytes from an alphabet that holds every trap: blank, "[", "D",
    // "A", "M", "]", control characters, letters, digits, "-".
    const uint8_t alphabet[] = {' ', '[', 'D', 'A',  'M',  ']',  'Q', 'S',
                                'T', '1', '-', 0x0D, 0x00, 0x1F, 'x', '7'};
    std::mt19937 random(20261224);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int n = 0; n < 30000; ++n) {
        Bytes p{static_cast<uint8_t>(pick(4) == 0 ? 0x80 : 0x00)};
        const std::size_t digipeaters = pick(4) == 0 ? pick(9) : 0;
        for (std::size_t a = 0; a < 2 + digipeaters; ++a) {
            for (int c = 0; c < 6; ++c)
                p.push_back(static_cast<uint8_t>(alphabet[pick(sizeof alphabet)] << 1));
            uint8_t ssid = static_cast<uint8_t>((pick(3) == 0 ? pick(16) : 0) << 1);
            ssid |= static_cast<uint8_t>(random() & 0xE0);  // C bit, reserved bits (DAMA)
            if (a == 1 + digipeaters) ssid |= 1;
            p.push_back(ssid);
        }
        const uint8_t controls[] = {0x03, 0x13, 0x00, 0x10, 0x01, 0x11, 0x2F, 0x63,
                                    0x43, 0x87, 0x0F, 0x05, 0x09, 0xFF, 0x6B};
        p.push_back(controls[pick(sizeof controls)]);
        const uint8_t pids[] = {0xF0, 0xCC, 0xCF, 0xBB, 0x08, 0x00};
        p.push_back(pids[pick(sizeof pids)]);
        for (std::size_t b = pick(6); b > 0; --b) p.push_back(static_cast<uint8_t>(random()));
        expectInfoReadsBack(p, "random frame " + std::to_string(n));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
