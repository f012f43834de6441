// The connection table: identifiers, directions, the sequence ring's order,
// repeats and gaps as they end up in the spy file, eviction, statistics.
#include "spy/connection_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spy/spy_files.h"
#include "spy_fixture.h"
#include "util/crc.h"

namespace {

using namespace spytest;

const std::string A = "DL1ABC";
const std::string B = "DB0XYZ";
const std::string FileAB = "SPY/177072.TXT";

TEST(ConnectionId, SumOfPlacesAndProductsSameForBothDirections) {
    struct Case {
        const char* destination;
        const char* source;
        int32_t id;
    };
    const Case cases[] = {
        {"B", "A", 20674},             // 16384 + 65 * 66
        {"A", "ABC", 106785},          // the shorter call padded with blanks
        {"DB0XYZ", "DL1ABC", 177072},  // place 4 adds 0
        {"\xFF", "\xFF", 15873},       // 65025 read as signed 16-bit: -511
        {"DK2CD", "DL1AB", 136305},    // two pairs ...
        {"DL2CD", "DK1AB", 136305},    // ... with one identifier
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connectionIdOf(c.destination, c.source), c.id) << c.destination << " " << c.source;
        EXPECT_EQ(connectionIdOf(c.source, c.destination), c.id) << c.source << " " << c.destination;
    }
}

struct RingFrame {
    std::string control;  // "I" N(R) N(S) mark, or "UIv"
    std::string body;
    FrameSequence sequence;  // as the frame reader gives it
};

struct RingCase {
    const char* what;
    std::vector<RingFrame> frames;  // all sent by A to B
    std::string written;            // the spy file after the headings, once all is closed
    int32_t lost;
    int32_t netFrames;
    int32_t grossFrames;
};

RingFrame I(int ns, const std::string& body) { return {iControl(0, ns), body, numberedAs(ns)}; }
RingFrame U(const std::string& body) { return {"UIv", body, {}}; }
// An I frame of a modulo-128 link.
RingFrame E(int ns, const std::string& body) { return {extendedControl(0, ns), body, numberedAs(ns, 128)}; }

std::vector<RingFrame> numbered(int first, int count, const std::string& prefix = "A") {
    std::vector<RingFrame> out;
    for (int i = first; i < first + count; ++i) out.push_back(I(i % 8, prefix + std::to_string(i) + "\r"));
    return out;
}

std::vector<RingFrame> extended(int first, int count, const std::string& prefix = "A") {
    std::vector<RingFrame> out;
    for (int i = first; i < first + count; ++i) out.push_back(E(i % 128, prefix + std::to_string(i) + "\r"));
    return out;
}

std::vector<RingFrame> joined(std::initializer_list<std::vector<RingFrame>> parts) {
    std::vector<RingFrame> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string gaps(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += gapOfFirst(A);
    return out;
}

std::string texts(int first, int count, const std::string& prefix = "A") {
    std::string out;
    for (int i = first; i < first + count; ++i) out += prefix + std::to_string(i) + "\r";
    return out;
}

// A two-byte body whose fingerprint is 0.
std::string zeroFingerprintBody() {
    for (int v = 0; v < 65536; ++v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        if (crcXmodem(0x5AA5, b, 2) == 0) return std::string(reinterpret_cast<const char*>(b), 2);
    }
    return {};
}

std::vector<RingCase> ringCases() {
    std::vector<RingCase> cases;
    cases.push_back({"a frame sent again is written once",
                     {I(0, "A0\r"), I(1, "A1\r"), I(1, "A1\r"), I(2, "A2\r")},
                     texts(0, 3),
                     0,
                     3,
                     4});
    {
        // A0..A7, A8 in place 0 writes out A0..A6; A5 comes again after it was written.
        auto frames = numbered(0, 9);
        frames.push_back(I(5, "A5\r"));
        cases.push_back({"a repeat after its place was written out", frames, texts(0, 9), 0, 9, 10});
    }
    {
        // A3 never arrives; the run written when A12 needs place 4 starts past the hole.
        std::vector<RingFrame> frames = numbered(0, 3);
        for (const RingFrame& f : numbered(4, 9)) frames.push_back(f);
        cases.push_back(
            {"a real gap is marked once", frames, texts(0, 3) + gapOfFirst(A) + texts(4, 9), 1, 12, 12});
    }
    cases.push_back({"frames out of order are put back in sequence",
                     {I(0, "A0\r"), I(2, "A2\r"), I(1, "A1\r"), I(3, "A3\r")},
                     texts(0, 4),
                     0,
                     4,
                     4});
    cases.push_back({"a session that lost nothing has no marker", numbered(0, 20), texts(0, 20), 0, 20, 20});
    // A8 writes A0..A6; A14 then lies in place 6, the place written last,
    // beside A7..A13: the close begins after it, with the oldest.
    cases.push_back(
        {"a close writes a wrapped run from its oldest text", numbered(0, 15), texts(0, 15), 0, 15, 15});
    {
        // Two sessions' worth: 8 + 8 + 8 frames, every place reused twice.
        cases.push_back({"three turns of the ring", numbered(0, 24), texts(0, 24), 0, 24, 24});
    }
    // Each UI frame takes the place after the last one written: U2 waits in
    // place 5 while U3 and U4 use place 6.
    cases.push_back({"UI frames, written in the ring's order, mark no gap",
                     {U("U1\r"), U("U2\r"), U("U3\r"), U("U4\r")},
                     "U1\rU3\rU2\rU4\r",
                     0,
                     4,
                     4});
    {
        // U1 needs A0's place and writes A0 out; U2 takes place 1, where A1
        // would have been. A8 writes U1, U2 and A2..A6: A2 does not follow A0.
        std::vector<RingFrame> frames = {I(0, "A0\r"), U("U1\r"), U("U2\r")};
        for (const RingFrame& f : numbered(2, 7)) frames.push_back(f);
        cases.push_back({"a frame lost right after a UI frame is marked", frames,
                         "A0\rU1\rU2\r" + gapOfFirst(A) + texts(2, 7), 1, 10, 10});
    }
    cases.push_back({"the same UI text twice is a repeat", {U("CQ\r"), U("CQ\r")}, "CQ\r", 0, 1, 2});
    cases.push_back({"empty bodies: the second is a repeat, neither leaves a gap",
                     {I(0, ""), I(0, ""), I(1, "A1\r")},
                     "A1\r",
                     0,
                     2,
                     3});
    cases.push_back({"a first body whose fingerprint is 0 is kept",
                     {I(0, zeroFingerprintBody()), I(1, "A1\r")},
                     zeroFingerprintBody() + "A1\r",
                     0,
                     2,
                     2});
    // The control texts all say N(S) 0; the frame reader's numbers put them in order.
    cases.push_back(
        {"the N(S) is the frame reader's, not a digit of the control text",
         {{"I00v", "A\r", numberedAs(0)}, {"I00v", "C\r", numberedAs(2)}, {"I00v", "B\r", numberedAs(1)}},
         "A\rB\rC\r",
         0,
         3,
         3});

    // A modulo-128 link: the eight places are indexed by N(S) modulo 8, and
    // each keeps its frame's full number.
    cases.push_back(
        {"modulo 128: twenty frames in runs of seven, no marker", extended(0, 20), texts(0, 20), 0, 20, 20});
    // The first frame's number less one is the last written: 123.
    cases.push_back({"modulo 128: the numbers go on past 127", extended(124, 10), texts(124, 10), 0, 10, 10});
    cases.push_back({"modulo 128: a frame sent again under its number is written once",
                     {E(0, "A0\r"), E(1, "A1\r"), E(1, "A1\r"), E(2, "A2\r")},
                     texts(0, 3),
                     0,
                     3,
                     4});
    cases.push_back({"modulo 128: the same text under another number is no repeat",
                     joined({extended(0, 2), {E(2, "X\r")}, extended(3, 7), {E(10, "X\r")}}),
                     texts(0, 2) + "X\r" + texts(3, 7) + "X\r", 0, 11, 11});
    // Counted when written: A5 to A11 go out when A13 needs A5's place.
    cases.push_back({"modulo 128: each missing number is one gap marker",
                     joined({extended(0, 3), extended(5, 9)}), texts(0, 3) + gaps(2) + texts(5, 9), 2, 12,
                     12});
    cases.push_back({"modulo 128: a break of more than seven numbers has seven markers",
                     joined({extended(0, 1), extended(40, 9)}), texts(0, 1) + gaps(7) + texts(40, 9), 7, 10,
                     10});
    // A50 takes place 2 after A0 went out, A51 place 3, A48 place 0: the
    // close writes them by their numbers, not their places.
    cases.push_back({"modulo 128: the close writes in the order of the numbers",
                     {E(0, "A0\r"), E(1, "A1\r"), E(50, "A50\r"), E(48, "A48\r"), E(51, "A51\r")},
                     "A0\rA1\r" + gaps(7) + "A48\r" + gaps(1) + "A50\rA51\r",
                     0,
                     5,
                     5});
    // A2 and A3 come again (go-back-N) after A11: what is held up to the
    // newer frame in their place is written first, in order; they are
    // written again, without a marker, and A12 still follows A11.
    cases.push_back({"modulo 128: a repeat older than the ring is written again",
                     joined({extended(0, 12), {E(2, "A2\r"), E(3, "A3\r")}, extended(12, 1)}),
                     texts(0, 13) + texts(2, 2), 0, 15, 15});
    cases.push_back({"modulo 128: a frame lost right after a UI frame is marked",
                     joined({{E(0, "A0\r"), U("U1\r"), U("U2\r")}, extended(2, 7)}),
                     "A0\rU1\rU2\r" + gapOfFirst(A) + texts(2, 7), 1, 10, 10});
    // A new session whose frames use the other modulus: what the ring holds
    // is written, and its first text is no repeat of the old one's.
    cases.push_back({"a session of the other modulus starts the ring again",
                     joined({numbered(0, 2), {E(0, "A0\r"), E(1, "B1\r")}}), texts(0, 2) + "A0\rB1\r", 0, 4,
                     4});
    return cases;
}

TEST(SequenceRing, SpyFileHoldsEachDirectionInSequenceOrder) {
    ASSERT_EQ(zeroFingerprintBody().size(), 2u);
    for (const RingCase& c : ringCases()) {
        SCOPED_TRACE(c.what);
        SpyFixture f;
        for (const RingFrame& fr : c.frames) f.frame(frameInfo(A, B, fr.control), fr.body, fr.sequence);
        const DirectionState& d = f.direction(1, 1);
        EXPECT_EQ(d.netFrames, c.netFrames);
        EXPECT_EQ(d.grossFrames, c.grossFrames);
        EXPECT_EQ(d.lost, c.lost);
        f.closeAll();
        EXPECT_EQ(f.file(FileAB), fileHeading(A, B) + followUp(A, B) + c.written);
    }
}

TEST(SequenceRing, LostCountsHolesAndTheDetectorSeesAnEmptyLine) {
    SpyFixture f;
    // A bulletin runs; two holes: A3, and A5 with A6.
    const std::string start = form1("ALL @EU", "5000");
    std::vector<RingFrame> frames = {I(0, start + "\r")};
    for (const RingFrame& fr : numbered(1, 2)) frames.push_back(fr);
    frames.push_back(I(4, "A4\r"));
    for (const RingFrame& fr : numbered(7, 9)) frames.push_back(fr);
    for (const RingFrame& fr : frames) f.frame(frameInfo(A, B, fr.control), fr.body, fr.sequence);
    // Written so far: the start line, A1, A2 when A8 came; A4, A7..A9 when A12 came.
    EXPECT_EQ(f.direction(1, 1).lost, 2);
    f.closeAll();
    EXPECT_EQ(f.file(FileAB), fileHeading(A, B) + followUp(A, B) + start + "\r" + texts(1, 2) +
                                  gapOfFirst(A) + "A4\r" + gapOfFirst(A) + texts(7, 9));
    ASSERT_EQ(f.sink.stored.size(), 1u);
    std::string captured = start + "\r\nA1\r\nA2\r\n\r\nA4\r\n\r\n";
    for (int i = 7; i < 16; ++i) captured += "A" + std::to_string(i) + "\r\n";
    EXPECT_EQ(f.sink.stored[0].data, captured);
}

TEST(SequenceRing, BothDirectionsShareOneSlotAndFile) {
    SpyFixture f;
    // A talks first, so A's frames are direction 1.
    f.iFrame(A, B, 0, 0, "A0\r");
    f.iFrame(B, A, 1, 0, "B0\r");
    f.iFrame(B, A, 1, 0, "B0\r");
    f.iFrame(A, B, 1, 1, "A1\r");
    f.iFrame(B, A, 2, 1, "B1\r");
    EXPECT_FALSE(connectionSlotFree(*f.st, 1));
    EXPECT_TRUE(connectionSlotFree(*f.st, 2));
    EXPECT_EQ(connectionId(*f.st, 1), 177072);
    EXPECT_EQ(f.st->openSpyCount, 1);
    EXPECT_EQ(f.st->lastSpySlot, 1);
    EXPECT_EQ(f.direction(1, 1).grossFrames, 2);
    EXPECT_EQ(f.direction(1, 0).grossFrames, 3);
    EXPECT_EQ(f.direction(1, 0).netFrames, 2);
    f.closeAll();
    // Closing writes direction 1 out first, then direction 0.
    EXPECT_EQ(f.file(FileAB), fileHeading(A, B) + followUp(A, B) + "A0\rA1\rB0\rB1\r");
    EXPECT_EQ(f.st->openSpyCount, 0);
    EXPECT_TRUE(connectionSlotFree(*f.st, 1));
    // Before it closed them, the spy listed its connections.
    const std::vector<std::string> lines = f.trafficLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], ConnectionStatisticsHeading);
    EXPECT_EQ(lines[2],
              " 1.     6/    6 Byte      2/    2/    0 Pakete   177072  DL1ABC\xAF"
              "DB0XYZ#");
    EXPECT_EQ(lines[3], "        6/    9 Byte      2/    3/    0 Pakete");
}

TEST(SequenceRing, LongExchangeWritesRunsOfSevenWhileItRuns) {
    SpyFixture f;
    for (int i = 0; i < 20; ++i) {
        f.iFrame(A, B, 0, i % 8, "A" + std::to_string(i) + "\r");
        f.iFrame(B, A, 0, i % 8, "B" + std::to_string(i) + "\r");
    }
    // Runs at A8/B8 and A15/B15; the rest waits in the rings.
    const std::string head = fileHeading(A, B) + followUp(A, B);
    EXPECT_EQ(f.file(FileAB), head + texts(0, 7) + texts(0, 7, "B") + texts(7, 7) + texts(7, 7, "B"));
    f.closeAll();
    EXPECT_EQ(f.file(FileAB), head + texts(0, 7) + texts(0, 7, "B") + texts(7, 7) + texts(7, 7, "B") +
                                  texts(14, 6) + texts(14, 6, "B"));
}

TEST(SharedSpyFile, TwoPairsAlternatingEachFileGetsOnlyItsOwnText) {
    SpyFixture f;
    const std::string C = "DK5QQ", D = "DB0AAA";
    const std::string fileCD = "SPY/" + std::to_string(connectionIdOf(D, C)) + ".TXT";
    for (int i = 0; i < 10; ++i) {
        f.iFrame(A, B, 0, i % 8, "A" + std::to_string(i) + "\r");
        f.iFrame(C, D, 0, i % 8, "C" + std::to_string(i) + "\r");
        if (i == 8) {
            // A8 wrote A0..A6 to A's file, then C8 C0..C6 to C's.
            EXPECT_EQ(f.file(FileAB), fileHeading(A, B) + followUp(A, B) + texts(0, 7));
            EXPECT_EQ(f.file(fileCD), fileHeading(C, D) + followUp(C, D) + texts(0, 7, "C"));
        }
    }
    f.closeAll();
    EXPECT_EQ(f.file(FileAB), fileHeading(A, B) + followUp(A, B) + texts(0, 10));
    EXPECT_EQ(f.file(fileCD), fileHeading(C, D) + followUp(C, D) + texts(0, 10, "C"));
}

TEST(SharedSpyFile, TwoPairsWithOneIdentifierKeepSeparateSlotsAndFiles) {
    SpyFixture f;
    // DL1AB/DK2CD and DK1AB/DL2CD both sum to 136305.
    f.iFrame("DL1AB", "DK2CD", 0, 0, "first pair, one\r");
    f.iFrame("DK1AB", "DL2CD", 0, 0, "second pair, one\r");
    f.iFrame("DL2CD", "DK1AB", 1, 0, "second pair, answer\r");
    f.iFrame("DK2CD", "DL1AB", 1, 0, "first pair, answer\r");
    EXPECT_EQ(connectionId(*f.st, 1), 136305);
    EXPECT_EQ(connectionId(*f.st, 2), 136305);
    EXPECT_EQ(f.direction(2, 0).grossFrames, 1) << "the answer of the second pair is its direction 0";
    f.closeAll();
    EXPECT_EQ(f.file("SPY/136305.TXT"), fileHeading("DL1AB", "DK2CD") + followUp("DL1AB", "DK2CD") +
                                            "first pair, one\rfirst pair, answer\r");
    EXPECT_EQ(f.file("SPY/136305_2.TXT"), fileHeading("DK1AB", "DL2CD") + followUp("DK1AB", "DL2CD") +
                                              "second pair, one\rsecond pair, answer\r");
    EXPECT_EQ(f.file("SPY_IDX.HTM"),
              "<HTML><head><title>SPY-Index</title></head><BODY><pre>\r\n"
              "ID: 136305  <A HREF=SPY/136305.TXT>DL1AB&lt;&gt;DK2CD</A> <br>\r\n"
              "ID: 136305  <A HREF=SPY/136305_2.TXT>DK1AB&lt;&gt;DL2CD</A> <br>\r\n");

    // In a later run the second pair comes first and still finds its own file.
    f.newRun();
    f.iFrame("DL2CD", "DK1AB", 2, 1, "again\r");
    f.closeAll();
    EXPECT_EQ(f.file("SPY/136305_2.TXT"), fileHeading("DK1AB", "DL2CD") + followUp("DK1AB", "DL2CD") +
                                              "second pair, one\rsecond pair, answer\r" +
                                              followUp("DL2CD", "DK1AB") + "again\r");
    EXPECT_EQ(f.slot(1).connectionId, 0);
    EXPECT_FALSE(f.temp.exists("SPY/136305_3.TXT"));
}

TEST(Eviction, TwentyOnePairsAtFullSpeedCloseTheLeastRecentlyActive) {
    SpyFixture f;
    auto call = [](int i) { return std::string("DL1A") + static_cast<char>('A' + i); };
    const std::string dest = "DB0XY";
    auto fileOf = [&](int i) { return "SPY/" + std::to_string(connectionIdOf(dest, call(i))) + ".TXT"; };
    // Every frame arrives at the same instant, as from a capture replayed at full speed.
    for (int i = 0; i < 20; ++i) f.iFrame(call(i), dest, 0, 0, "P" + std::to_string(i) + "\r");
    f.iFrame(call(1), dest, 0, 1, "P1 again\r");
    EXPECT_EQ(f.st->openSpyCount, 20);
    // The 21st pair evicts the first (slot 1), which has been silent longest.
    f.iFrame(call(20), dest, 0, 0, "P20\r");
    EXPECT_EQ(f.st->openSpyCount, 20);
    EXPECT_EQ(f.slot(1).firstSource, call(20));
    EXPECT_EQ(f.file(fileOf(0)), fileHeading(call(0), dest) + followUp(call(0), dest) + "P0\r" + ClosingLine);
    // The first pair comes back: slot 3 (its pair silent since its first frame) makes room.
    f.iFrame(call(0), dest, 0, 1, "P0 back\r");
    EXPECT_EQ(f.slot(3).firstSource, call(0));
    EXPECT_EQ(f.file(fileOf(2)), fileHeading(call(2), dest) + followUp(call(2), dest) + "P2\r" + ClosingLine);
    const std::vector<std::string> lines = f.trafficLines();
    const std::string opened1 = "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0Open spy 1\xB0\xB0\xB0" + call(0) +
                                "\xAE\xAF" + dest + "\xB0\xB0\xB0";
    const std::string closed1 =
        "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
        "Closing spy 1\xB0\xB0\xB0" +
        call(0) + "\xAE\xAF" + dest + "\xB0\xB0\xB0";
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], opened1);
    EXPECT_EQ(lines[20], closed1);
    EXPECT_EQ(lines[21], "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0Open spy 1\xB0\xB0\xB0" + call(20) + "\xAE\xAF" +
                             dest + "\xB0\xB0\xB0");
    EXPECT_EQ(lines[22],
              "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
              "Closing spy 3\xB0\xB0\xB0" +
                  call(2) + "\xAE\xAF" + dest + "\xB0\xB0\xB0");
    EXPECT_EQ(f.screen.cell(1, 1).attr, f.settings.Farbe_Systemmeldung);

    f.closeAll();
    EXPECT_EQ(f.file(fileOf(0)), fileHeading(call(0), dest) + followUp(call(0), dest) + "P0\r" + ClosingLine +
                                     followUp(call(0), dest) + "P0 back\r");
    EXPECT_EQ(f.file(fileOf(1)), fileHeading(call(1), dest) + followUp(call(1), dest) + "P1\rP1 again\r");
    EXPECT_EQ(f.st->openSpyCount, 0);
}

TEST(Statistics, PageFourLinesOfARealExchange) {
    SpyFixture f;
    f.iFrame(A, B, 0, 0, "A0\r");
    f.iFrame(B, A, 1, 0, "B0\r");
    f.iFrame(A, B, 1, 1, "A1\r");
    f.iFrame(A, B, 1, 1, "A1\r");
    f.iFrame(B, A, 2, 0, "B0\r");
    f.iFrame(A, B, 1, 2, "A2\r");
    f.iFrame(B, A, 3, 1, "B1\r");

    TextScreen page(25);
    page.setAttribute(0x70);
    writeConnectionStatistics(*f.st, page, 1);
    EXPECT_EQ(page.rowText(1), row80(" 1.     9/   12 Byte      3/    4/    0 Pakete   177072  DL1ABC\xAF"
                                     "DB0XYZ#"));
    EXPECT_EQ(page.rowText(2), row80("        6/    9 Byte      2/    3/    0 Pakete "));
    EXPECT_EQ(page.cell(1, 1).attr, 0x70);
    EXPECT_EQ(page.rowText(3), std::string(80, ' '));
    // A free slot writes nothing.
    TextScreen empty(25);
    writeConnectionStatistics(*f.st, empty, 2);
    writeConnectionStatistics(*f.st, empty, 0);
    writeConnectionStatistics(*f.st, empty, 21);
    EXPECT_EQ(empty.column(), 1);
    EXPECT_EQ(empty.row(), 1);
}

TEST(Statistics, ConnectionListPausesWhenTheWindowIsFull) {
    SpyFixture f;
    f.iFrame(A, B, 0, 0, "hello\r");
    f.iFrame("DK5QQ", "DB0AAA", 0, 0, "hi\r");
    f.iFrame("DK5QQ", "DB0AAA", 0, 1, "there\r");
    TextScreen list(25);
    list.setAttribute(0x3F);
    // The real pause gives the traffic window its default attribute back.
    struct PauseResets : RecordingStatus {
        TextScreen* screen = nullptr;
        void pause(std::string_view m) override {
            RecordingStatus::pause(m);
            screen->setAttribute(0x0F);
        }
    } status;
    status.height = 4;
    status.screen = &list;
    SpyEnv pausing{f.dir, list, f.settings, status, f.sink, f.title, f.version};
    writeConnectionList(*f.st, pausing);

    const std::string heading = std::string(ConnectionStatisticsHeading);
    EXPECT_EQ(list.rowText(1), row80(heading));
    EXPECT_EQ(list.rowText(2), row80(" 1.     6/    6 Byte      1/    1/    0 Pakete   177072  DL1ABC\xAF"
                                     "DB0XYZ#"));
    const std::string second = " 2.     9/    9 Byte      2/    2/    0 Pakete   " +
                               std::to_string(connectionIdOf("DB0AAA", "DK5QQ")) +
                               "  DK5QQ\xAF"
                               "DB0AAA#";
    EXPECT_EQ(list.rowText(3), row80(second));
    EXPECT_EQ(list.rowText(4), row80(heading));
    EXPECT_EQ(list.cell(4, 1).attr, 0x3F) << "the heading after the pause keeps the list's attribute";
    EXPECT_EQ(list.row(), 6) << "one line break ends the list";
    EXPECT_EQ(status.pauses, std::vector<std::string>{""});
}

TEST(Statistics, TheCountersGoOnWithSpyOff) {
    SpyFixture f;
    f.settings.Spy = false;
    f.iFrame(A, B, 0, 0, "A0\r");
    f.iFrame(A, B, 0, 0, "A0\r");
    f.iFrame(B, A, 1, 0, "B0\r");
    EXPECT_EQ(f.st->openSpyCount, 1);
    EXPECT_EQ(f.direction(1, 1).grossFrames, 2);
    EXPECT_EQ(f.direction(1, 1).netFrames, 1);
    EXPECT_EQ(f.direction(1, 0).netBytes, 3);
    EXPECT_TRUE(f.trafficLines().empty()) << "no open message while Spy is off";
    f.closeAll();
    EXPECT_TRUE(f.trafficLines().empty()) << "no connection list while Spy is off";
    EXPECT_TRUE(f.temp.exists("SPY"));
    EXPECT_FALSE(f.temp.exists(FileAB));
    EXPECT_FALSE(f.temp.exists("SPY_IDX.HTM"));
}

}  // namespace
