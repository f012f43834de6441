// Sessions of AX.25 2.2 through the whole program: the table of modulo-128
// links decides how an I or S frame's control field is read, and every
// output reads it alike - the header line (as the replay file records it),
// the display line and the line after it, the body, the TNC2 line, the JSON
// object and the spy file. Frames of modulo-8 links keep every byte the
// header line has always had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decoders/modulo128_links.h"
#include "decoders/protocol.h"
#include "support/ax25_builder.h"
#include "support/monitor_harness.h"
#include "support/spy_texts.h"

namespace {

using namespace ax25;
using namespace spytext;

const std::string User = "DL1AAA";
const std::string Box = "DB0BOX";
const std::string Ctrl = "\xB0\xB0";
constexpr uint8_t CtrlColour = MonitorCtrlColour;

std::string hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

std::string displayLine(const std::string& from, const std::string& to, const std::string& control,
                        const std::string& pidName, std::size_t length) {
    return "\xB0\xB0"
           "AX25\xB0" +
           from + "\xAF" + to + " " + control + (pidName.empty() ? "" : " " + pidName) + "  " + Stamp +
           " Len:" + std::to_string(length);
}

std::string headerLine(const std::string& from, const std::string& to, const std::string& control, int pid) {
    return "fm " + from + " to " + to + " ctl " + control + (pid >= 0 ? " pid " + hex2(pid) + " " : "") +
           " - " + Stamp;
}

// --- the control field as each output names it ----------------------------------

// The header line's control text of a modulo-8 frame, by the tests of the
// control table in their order, with its sequence digits and the mark of a
// command.
struct Described {
    std::string control;  // name, digits and mark
    bool pid = false;     // I and UI frames carry a PID
};

Described describedControl(uint8_t c) {
    const std::string nr(1, static_cast<char>('0' + (c >> 5)));
    const std::string ns(1, static_cast<char>('0' + ((c >> 1) & 7)));
    const std::string mark = (c & 0x10) ? "+" : "v";
    if ((c & 0x0F) == 0x01) return {"RR" + nr + mark};
    if ((c & 0x01) == 0) return {"I" + nr + ns + mark, true};
    if ((c & 0x0F) == 0x05) return {"RNR" + nr + mark};
    if ((c & 0x0F) == 0x09) return {"REJ" + nr + mark};
    const struct {
        uint8_t value;
        const char* name;
        bool pid;
    } unnumbered[] = {{0x63, "UA", false}, {0x2F, "SABM", false}, {0x43, "DISC", false},
                      {0x0F, "DM", false}, {0x03, "UI", true},    {0x87, "FRMR", false}};
    for (const auto& u : unnumbered)
        if ((c & 0xEF) == u.value) return {u.name + mark, u.pid};
    return {mark};
}

// The control field's name in the TNC2 line and the JSON object.
std::string lineName(uint8_t c) {
    if ((c & 0x01) == 0) return "I";
    if ((c & 0x03) == 0x01) {
        const char* names[] = {"RR", "RNR", "REJ", "SREJ"};
        return names[(c >> 2) & 3];
    }
    const struct {
        uint8_t value;
        const char* name;
    } unnumbered[] = {{0x03, "UI"},   {0x0F, "DM"},    {0x2F, "SABM"}, {0x43, "DISC"}, {0x63, "UA"},
                      {0x87, "FRMR"}, {0x6F, "SABME"}, {0xAF, "XID"},  {0xE3, "TEST"}};
    for (const auto& u : unnumbered)
        if ((c & 0xEF) == u.value) return u.name;
    return "U?";
}

// The line after the display line of a frame without information field.
std::string addedLine(uint8_t c, int srejNr) {
    if ((c & 0x0F) == 0x0D) return Ctrl + "SREJ" + Ctrl + " N(R) " + std::to_string(srejNr);
    switch (c & 0xEF) {
        case 0x6F:
            return Ctrl + "SABME" + Ctrl + " Verbindungsaufbau mit Modulo 128";
        case 0xAF:
            return Ctrl + "XID" + Ctrl + " ohne Parameter";
        case 0xE3:
            return Ctrl + "TEST" + Ctrl;
        case 0x87:
            return Ctrl + "FRMR" + Ctrl + " unvollst\x84ndig";
        default:
            return "";
    }
}

// The second control byte the modulo-128 table gives a first byte: every
// value once, both P/F states for each kind of frame.
uint8_t secondByteFor(uint8_t c) { return static_cast<uint8_t>(c * 5 + (c >> 3)); }

void expectLineColour(const Heard& h, std::size_t line, uint8_t colour) {
    ASSERT_LT(line, h.attrs.size());
    for (uint8_t a : h.attrs[line]) ASSERT_EQ(a, colour) << h.lines[line];
}

// --- every control byte ------------------------------------------------------------

TEST(EveryControlByte, OfAModulo8LinkTheHeaderLineIsTheDescribedOne) {
    MonitorHarness m;
    for (int value = 0; value < 256; ++value) {
        const uint8_t c = static_cast<uint8_t>(value);
        SCOPED_TRACE("control byte 0x" + hex2(c));
        m.startOver();
        const Described d = describedControl(c);
        const bool ui = (c & 0xEF) == 0x03;
        Frame f = command(User, Box, c);
        if (d.pid) {
            f.pid = 0xF0;
            f.info = toBytes("x\r");
        }
        const Heard h = m.hear(f);
        const std::size_t length = d.pid ? 2 : 0;

        ASSERT_TRUE(h.recorded);
        EXPECT_EQ(h.header, headerLine(User, Box, d.control, d.pid ? 0xF0 : -1));
        EXPECT_EQ(h.body, d.pid ? "x\r" : "");
        ASSERT_GE(h.lines.size(), 1u);
        EXPECT_EQ(h.lines[0], displayLine(User, Box, d.control, d.pid ? "Text" : "", length));
        const std::string added = addedLine(c, c >> 5);
        std::vector<std::string> after;
        if (d.pid) after.push_back("x\xFE");
        if (!added.empty()) after.push_back(added);
        EXPECT_EQ(std::vector<std::string>(h.lines.begin() + 1, h.lines.end()), after);
        if (!added.empty()) expectLineColour(h, 1, CtrlColour);

        const std::string name = lineName(c);
        const bool numbered = name == "I", supervisory = (c & 0x03) == 0x01;
        std::string tnc2 = "[" + User + ">" + Box + ":" + name;
        if (numbered || supervisory) tnc2 += " R" + std::to_string(c >> 5);
        if (numbered) tnc2 += " S" + std::to_string((c >> 1) & 7);
        if (c & 0x10) tnc2 += " P";
        if (d.pid) tnc2 += " pid F0";
        tnc2 += " Len " + std::to_string(length) + "]";
        EXPECT_EQ(h.tnc2, ui ? User + ">" + Box + ":x<0x0d>" : tnc2);
        EXPECT_EQ(h.json["control"], name);
        EXPECT_FALSE(h.json.contains("modulo"));
        EXPECT_EQ(h.json["poll_final"], (c & 0x10) != 0);
        EXPECT_EQ(h.json.value("nr", -1), numbered || supervisory ? c >> 5 : -1);
        EXPECT_EQ(h.json.value("ns", -1), numbered ? (c >> 1) & 7 : -1);

        const std::string spied = m.spyFile(User, Box);
        EXPECT_EQ(spied, d.pid ? fileHeading(User, Box) + followUp(User, Box) + "x\r" : "");
    }
}

TEST(EveryControlByte, OfAModulo128LinkIAndSFramesHaveTwoControlBytes) {
    MonitorHarness m;
    for (int value = 0; value < 256; ++value) {
        const uint8_t c = static_cast<uint8_t>(value);
        SCOPED_TRACE("control byte 0x" + hex2(c));
        const bool numbered = (c & 0x01) == 0, supervisory = (c & 0x03) == 0x01;
        m.startOver();
        m.hear(command(User, Box, ctlSABME()));
        Frame f = command(User, Box, c);
        const uint8_t second = secondByteFor(c);
        const int nr = second >> 1;
        const bool pf = (second & 1) != 0;
        if (numbered || supervisory) f.control2 = second;
        const Described d = describedControl(c);
        if (d.pid) {
            f.pid = 0xF0;
            f.info = toBytes("x\r");
        }
        const Heard h = m.hear(f);
        ASSERT_TRUE(h.recorded);
        if (!numbered && !supervisory) {
            // U frames are alike in both moduli.
            EXPECT_EQ(h.header, headerLine(User, Box, d.control, d.pid ? 0xF0 : -1));
            EXPECT_FALSE(h.json.contains("modulo"));
            continue;
        }
        const std::string name = lineName(c);
        const std::string mark = pf ? "+" : "v";
        const std::string control = numbered ? "I" + std::to_string(nr) + "." + std::to_string(c >> 1) + mark
                                             : name + "." + std::to_string(nr) + mark;
        const std::size_t length = numbered ? 2 : 0;
        EXPECT_EQ(h.header, headerLine(User, Box, control, numbered ? 0xF0 : -1));
        EXPECT_EQ(h.body, numbered ? "x\r" : "");
        ASSERT_GE(h.lines.size(), 1u);
        EXPECT_EQ(h.lines[0], displayLine(User, Box, control, numbered ? "Text" : "", length));
        std::vector<std::string> after;
        if (numbered) after.push_back("x\xFE");
        if (name == "SREJ") after.push_back(addedLine(c, nr));
        EXPECT_EQ(std::vector<std::string>(h.lines.begin() + 1, h.lines.end()), after);

        std::string tnc2 = "[" + User + ">" + Box + ":" + name + " R" + std::to_string(nr);
        if (numbered) tnc2 += " S" + std::to_string(c >> 1);
        if (pf) tnc2 += " P";
        if (numbered) tnc2 += " pid F0";
        EXPECT_EQ(h.tnc2, tnc2 + " Len " + std::to_string(length) + "]");
        EXPECT_EQ(h.json["control"], name);
        EXPECT_EQ(h.json["modulo"], 128);
        EXPECT_EQ(h.json["nr"], nr);
        EXPECT_EQ(h.json["poll_final"], pf);
        if (numbered) {
            EXPECT_EQ(h.json["ns"], c >> 1);
            EXPECT_EQ(h.json["pid"], 0xF0);
            EXPECT_EQ(h.json["info"], "x\r");
        }
        const std::string spied = m.spyFile(User, Box);
        EXPECT_EQ(spied, numbered ? fileHeading(User, Box) + followUp(User, Box) + "x\r" : "");
    }
}

// --- modulo-8 I frames that could be taken for modulo-128 ones ----------------------

// How the text dump without line breaks shows a byte.
std::string dumped(uint8_t b) {
    if (b == 0x0D) return "\xFE";
    if (b < 0x20) return std::string(1, static_cast<char>(b + 0x40));
    if (b == 0xFF) return "-";
    return std::string(1, static_cast<char>(b));
}

TEST(Modulo8, IFramesOfEveryOtherPidFollowedByAPidTableCodeStayModulo8) {
    // The PIDs AX.25 defines that the program has no decoder for; a
    // compressed TCP/IP body (PID 06) may start with the change mask 08.
    const uint8_t otherPids[] = {0x01, 0x06, 0x07, 0xC3, 0xC4, 0xCA, 0xCB, 0xFF};
    const uint8_t tableCodes[] = {0xF0, 0xCC, 0xCD, 0x08, 0xCF, 0xCE, 0xBB, 0xBD};
    MonitorHarness m;
    for (uint8_t pid : otherPids) {
        for (uint8_t next : tableCodes) {
            SCOPED_TRACE("PID " + hex2(pid) + " before " + hex2(next));
            m.startOver();
            std::string expectedSpy;
            for (int ns = 0; ns < 3; ++ns) {
                Frame f = command(User, Box, ctlI(0, ns));
                f.pid = pid;
                f.info = {next, 'a', 'b'};
                const Heard h = m.hear(f);
                const std::string control = "I0" + std::to_string(ns) + "v";
                EXPECT_EQ(h.header, headerLine(User, Box, control, pid));
                const std::string body = {static_cast<char>(next), 'a', 'b'};
                EXPECT_EQ(h.body, body);
                ASSERT_EQ(h.lines.size(), 2u);
                EXPECT_EQ(h.lines[0], displayLine(User, Box, control, protocolName(pid).str(), 3));
                EXPECT_EQ(h.lines[1], dumped(next) + "ab");
                EXPECT_EQ(h.tnc2, "[" + User + ">" + Box + ":I R0 S" + std::to_string(ns) + " pid " +
                                      hex2(pid) + " Len 3]");
                EXPECT_FALSE(h.json.contains("modulo"));
                EXPECT_EQ(h.json["ns"], ns);
                EXPECT_EQ(h.json["pid"], pid);
                expectedSpy += body;
            }
            EXPECT_EQ(m.program.st.links.count, 0);
            EXPECT_EQ(m.spyFile(User, Box), fileHeading(User, Box) + followUp(User, Box) + expectedSpy);
        }
    }
}

// --- modulo-128 I frames whose second control byte is a PID of the table -----------

TEST(Modulo128, SecondControlBytesThatArePidsOfTheTableAreNumbers) {
    // N(R) 4, 93, 94, 102, 103 and 120 with either P: 08, BB, BD, CC, CD, CE,
    // CF and F0 among the second bytes. None goes to the segment, broadcast,
    // IP, ARP, FlexNet or NET/ROM decoder, nor to the broadcast receiver.
    const int nrs[] = {4, 93, 94, 102, 103, 120};
    MonitorHarness m("BCRx=true\r\nShowBC=true\r\n");
    m.hear(command(User, Box, ctlSABME()));
    std::string expectedSpy;
    int ns = 0;
    for (int nr : nrs) {
        for (bool poll : {false, true}) {
            SCOPED_TRACE("N(R) " + std::to_string(nr) + (poll ? " with P" : ""));
            const std::string text = "N(R) " + std::to_string(nr) + "\r";
            const Heard h = m.hear(iFrame128(User, Box, nr, ns, 0xF0, text, poll));
            const std::string control =
                "I" + std::to_string(nr) + "." + std::to_string(ns) + (poll ? "+" : "v");
            EXPECT_EQ(h.header, headerLine(User, Box, control, 0xF0));
            EXPECT_EQ(h.body, text);
            ASSERT_EQ(h.lines.size(), 2u);
            EXPECT_EQ(h.lines[0], displayLine(User, Box, control, "Text", text.size()));
            EXPECT_EQ(h.lines[1], "N(R) " + std::to_string(nr) + "\xFE");
            EXPECT_EQ(h.tnc2, "[" + User + ">" + Box + ":I R" + std::to_string(nr) + " S" +
                                  std::to_string(ns) + (poll ? " P" : "") + " pid F0 Len " +
                                  std::to_string(text.size()) + "]");
            EXPECT_EQ(h.json["modulo"], 128);
            EXPECT_EQ(h.json["nr"], nr);
            EXPECT_EQ(h.json["ns"], ns);
            EXPECT_EQ(h.json["pid"], 0xF0);
            EXPECT_EQ(h.json["info"], text);
            expectedSpy += text;
            ++ns;
        }
    }
    const auto& counters = m.program.st.display.ProtocolCounters;
    EXPECT_EQ(counters[0xF0], 12);
    for (uint8_t pid : {0x08, 0xBB, 0xBD, 0xCC, 0xCD, 0xCE, 0xCF}) EXPECT_EQ(counters[pid], 0) << int(pid);
    EXPECT_EQ(m.program.st.mail.broadcastMailCount, 0);
    // Twelve texts: seven written when the eighth needed a place, the rest at the end.
    EXPECT_EQ(m.spyFile(User, Box), fileHeading(User, Box) + followUp(User, Box) + expectedSpy);
}

// --- how a pair comes into the table and leaves it ------------------------------------

// The header line's control text of a modulo-128 I frame with N(R) 1 and
// N(S) 2 as the pair's link is read: modulo 128, or modulo 8 (its first
// byte 04 is N(R) 0 and N(S) 2, its second byte 02 is taken for the PID).
const std::string Extended = "I1.2v";
const std::string Described8 = "I02v";

// An I frame with N(R) 1, N(S) 2 of a modulo-128 link, and the control text
// it gets.
std::string controlOf(MonitorHarness& m) {
    const Heard h = m.hear(iFrame128(User, Box, 1, 2, 0xF0, "text\r"));
    return h.json.contains("modulo") ? Extended : h.header.substr(h.header.find(" ctl ") + 5, 4);
}

TEST(LinkTable, SabmeThenDmThenSabm) {
    MonitorHarness m;
    Heard h = m.hear(command(User, Box, ctlSABME()));
    EXPECT_EQ(h.header, headerLine(User, Box, "+", -1));
    EXPECT_EQ(h.lines,
              (std::vector<std::string>{displayLine(User, Box, "+", "", 0),
                                        Ctrl + "SABME" + Ctrl + " Verbindungsaufbau mit Modulo 128"}));
    expectLineColour(h, 0, CtrlColour);
    expectLineColour(h, 1, CtrlColour);
    EXPECT_EQ(m.program.st.links.count, 1);

    // Refused: the link stays modulo 8.
    h = m.hear(response(Box, User, ctlDM()));
    EXPECT_EQ(h.lines, (std::vector<std::string>{displayLine(Box, User, "DM-", "", 0)}));
    EXPECT_EQ(m.program.st.links.count, 0);

    h = m.hear(command(User, Box, ctlSABM()));
    EXPECT_EQ(h.lines, (std::vector<std::string>{displayLine(User, Box, "SABM+", "", 0)}));
    m.hear(response(Box, User, ctlUA()));
    Frame i = command(User, Box, ctlI(0, 0));
    i.pid = 0xF0;
    i.info = toBytes("l\r");
    h = m.hear(i);
    EXPECT_EQ(h.header, headerLine(User, Box, "I00v", 0xF0));
    EXPECT_EQ(h.tnc2, "[" + User + ">" + Box + ":I R0 S0 pid F0 Len 2]");
    h = m.hear(response(Box, User, ctlRR(1)));
    EXPECT_EQ(h.header, headerLine(Box, User, "RR1^", -1));
    EXPECT_EQ(m.program.st.links.count, 0);
    EXPECT_EQ(m.spyFile(User, Box), fileHeading(User, Box) + followUp(User, Box) + "l\r");
}

Frame xid(const std::string& from, const std::string& to, bool isResponse, uint8_t functionsByte1) {
    Frame f = isResponse ? response(from, to, ctlXID()) : command(from, to, ctlXID());
    f.info = {0x82, 0x80, 0x00, 0x08, 0x03, 0x03, 0x80, functionsByte1, 0x02, 0x08, 0x01, 0x04};
    return f;
}

TEST(LinkTable, XidResponsesAddAndRemoveThePair) {
    MonitorHarness m;
    // Only the response says what the link uses.
    Heard h = m.hear(xid(User, Box, false, 0xA8));
    EXPECT_EQ(h.lines[1], Ctrl + "XID" + Ctrl + " Modulo 128, Fenster 4, ohne REJ");
    EXPECT_EQ(controlOf(m), Described8);
    h = m.hear(xid(Box, User, true, 0xA8));
    // A response with F and no control name: the line's " - " takes the
    // mark for its own, as the header line has always been read back.
    EXPECT_EQ(h.header, headerLine(Box, User, "-", -1));
    EXPECT_EQ(h.lines, (std::vector<std::string>{"\xB0\xB0"
                                                 "AX25\xB0" +
                                                     Box + "\xAF" + User + "   - " + Stamp + " Len:12",
                                                 Ctrl + "XID" + Ctrl + " Modulo 128, Fenster 4, ohne REJ"}));
    EXPECT_EQ(controlOf(m), Extended);
    // A response with modulo 8 ends it.
    h = m.hear(xid(Box, User, true, 0x84));
    EXPECT_EQ(h.lines[1], Ctrl + "XID" + Ctrl + " Modulo 8, Fenster 4, ohne REJ");
    EXPECT_EQ(m.program.st.links.count, 0);
    EXPECT_EQ(controlOf(m), Described8);
}

TEST(LinkTable, SabmDiscDmAndFrmrEndTheLinkOtherFramesKeepIt) {
    const struct {
        const char* what;
        Frame frame;
        bool ends;
    } cases[] = {
        {"SABM", command(User, Box, ctlSABM()), true},
        {"DISC", command(User, Box, ctlDISC()), true},
        {"DM", response(Box, User, ctlDM()), true},
        {"FRMR", response(Box, User, ctlFRMR()), true},
        {"UA", response(Box, User, ctlUA()), false},
        {"UI", ui(User, Box, 0xF0, "x"), false},
        {"TEST", command(User, Box, ctlTEST()), false},
        {"XID command", xid(User, Box, false, 0x84), false},
        {"SABME again", command(Box, User, ctlSABME()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorHarness m;
        m.hear(command(User, Box, ctlSABME()));
        m.hear(c.frame);
        EXPECT_EQ(controlOf(m), c.ends ? Described8 : Extended);
    }
}

TEST(LinkTable, PairsAreKeyedByBothCallsignsWithSsidAndTheKissPort) {
    MonitorHarness m;
    m.hear(command(User, Box, ctlSABME()));
    // The other direction is the same pair.
    Heard h = m.hear(response(Box, User, ctlRR128(5)));
    EXPECT_EQ(h.header, headerLine(Box, User, "RR.5^", -1));
    // Another SSID, or another KISS port, is another pair.
    h = m.hear(response(Box + "-1", User, ctlRR128(5)));
    EXPECT_EQ(h.json.contains("modulo"), false);
    EXPECT_EQ(h.header, headerLine(Box + "-1", User, "RR0^", -1));
    Bytes otherPort = kissPayload(frameBytes(response(Box, User, ctlRR128(5))));
    otherPort[0] = 0x10;
    h = m.hear(otherPort);
    EXPECT_FALSE(h.json.contains("modulo"));
    EXPECT_EQ(h.json["port"], 1);
}

std::string callOfPair(int k) {
    std::string call = "DL";
    for (int d = 0; d < 4; ++d, k /= 26) call += static_cast<char>('A' + k % 26);
    return call;
}

TEST(LinkTable, The257thPairTakesThePlaceOfTheLeastRecentlyHeard) {
    for (bool firstHeardAgain : {false, true}) {
        SCOPED_TRACE(firstHeardAgain ? "the first pair heard again before" : "in the order they came");
        MonitorHarness m;
        for (int k = 0; k < Modulo128LinkSlots; ++k) m.hear(command(callOfPair(k), Box, ctlSABME()));
        EXPECT_EQ(m.program.st.links.count, Modulo128LinkSlots);
        if (firstHeardAgain) m.hear(response(Box, callOfPair(0), ctlRR128(1)));
        m.hear(command(callOfPair(Modulo128LinkSlots), Box, ctlSABME()));
        EXPECT_EQ(m.program.st.links.count, Modulo128LinkSlots);
        const int dropped = firstHeardAgain ? 1 : 0;
        for (int k : {0, 1, 2, Modulo128LinkSlots}) {
            const Heard h = m.hear(iFrame128(callOfPair(k), Box, 1, 2, 0xF0, "x"));
            EXPECT_EQ(h.json.contains("modulo"), k != dropped) << callOfPair(k);
            EXPECT_EQ(h.header, headerLine(callOfPair(k), Box, k != dropped ? Extended : Described8,
                                           k != dropped ? 0xF0 : 0x02))
                << callOfPair(k);
        }
    }
}

// --- a session whose set-up was not heard -------------------------------------------

TEST(SetUpNotHeard, TwoFramesInARowThatReadOnlyAsModulo128MarkThePair) {
    MonitorHarness m;
    // An RR with one byte after its first control byte: Len:1 as modulo 8.
    Heard h = m.hear(response(Box, User, ctlRR128(17)));
    EXPECT_EQ(h.header, headerLine(Box, User, "RR0^", -1));
    EXPECT_EQ(h.lines[0], displayLine(Box, User, "RR0^", "", 1));
    // An I frame whose PID place holds 0x22 (N(R) 17), not a PID, and then F0.
    h = m.hear(iFrame128(User, Box, 17, 40, 0xF0, "Mitte\r"));
    EXPECT_EQ(h.header, headerLine(User, Box, "I17.40v", 0xF0));
    EXPECT_EQ(h.lines, (std::vector<std::string>{displayLine(User, Box, "I17.40v", "Text", 6), "Mitte\xFE"}));
    EXPECT_EQ(h.json["modulo"], 128);
    h = m.hear(response(Box, User, ctlRR128(41)));
    EXPECT_EQ(h.header, headerLine(Box, User, "RR.41^", -1));
    EXPECT_EQ(h.lines[0], displayLine(Box, User, "RR.41^", "", 0));
    EXPECT_EQ(m.spyFile(User, Box), fileHeading(User, Box) + followUp(User, Box) + "Mitte\r");
}

TEST(SetUpNotHeard, FramesBetweenOrFramesReadingOnlyAsModulo8KeepItModulo8) {
    const std::string rr8 = "RR0^";
    {
        // A UA between the two breaks the row.
        MonitorHarness m;
        m.hear(response(Box, User, ctlRR128(17)));
        m.hear(response(Box, User, ctlUA()));
        EXPECT_EQ(m.hear(response(Box, User, ctlRR128(17))).header, headerLine(Box, User, rr8, -1));
        EXPECT_EQ(m.program.st.links.count, 0);
    }
    {
        // A sensible modulo-8 I frame between them.
        MonitorHarness m;
        m.hear(response(Box, User, ctlRR128(17)));
        Frame i = command(User, Box, ctlI(0, 0));
        i.pid = 0xF0;
        i.info = toBytes("x");
        m.hear(i);
        EXPECT_EQ(m.hear(response(Box, User, ctlRR128(17))).header, headerLine(Box, User, rr8, -1));
    }
    {
        // A marked pair whose RR has no second byte is modulo 8 again.
        MonitorHarness m;
        m.hear(response(Box, User, ctlRR128(17)));
        m.hear(response(Box, User, ctlRR128(17)));
        EXPECT_EQ(m.program.st.links.count, 1);
        EXPECT_EQ(m.hear(response(Box, User, ctlRR(3))).header, headerLine(Box, User, "RR3^", -1));
        EXPECT_EQ(m.program.st.links.count, 0);
        EXPECT_EQ(controlOf(m), Described8);
    }
    {
        // So is one whose I frame has no room for a second byte and a PID.
        MonitorHarness m;
        m.hear(command(User, Box, ctlSABME()));
        Frame i = command(User, Box, ctlI(1, 2));
        i.pid = 0xF0;
        EXPECT_EQ(m.hear(i).header, headerLine(User, Box, "I12v", 0xF0));
        EXPECT_EQ(m.program.st.links.count, 0);
    }
}

// --- the texts of an extended session reach the bulletin detector as sent ------------

TEST(Modulo128, ABulletinReadInAnExtendedSessionIsCaptured) {
    MonitorHarness m("MailSpy=true\r\n");
    m.hear(command(User, Box, ctlSABME()));
    m.hear(response(Box, User, ctlUA()));
    const std::string start = "ALL @EU          de:DB0BOX 21.12.96 09:05        130 Bytes\r";
    const std::vector<std::string> lines = {start, "Neues Relais\r", "*** Bulletin-ID: 4711DB0BOX ***\r",
                                            "Ab morgen auf 439.000 MHz\r"};
    int ns = 0;
    for (const std::string& l : lines) m.hear(iFrame128(Box, User, 0, ns++, 0xF0, l));
    m.spyFile(Box, User);
    EXPECT_EQ(m.program.st.spy.bulletinsStarted, 1);
    EXPECT_EQ(m.program.st.spy.bulletinsMailed, 1);
}

}  // namespace
