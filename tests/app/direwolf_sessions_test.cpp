// Connected sessions of a real, independent AX.25 stack, watched by the
// monitor as a user runs it: two Dire Wolf stations hold sessions over audio
// the test carries between them, and a third Dire Wolf that hears them all
// serves them as KISS over TCP to `veskterm --plain --tcp` with Spy on
// (support/direwolf_rig.h). The user DL1AAA holds a session with the mailbox
// DB0BOX, which Dire Wolf opens with SABME and XID for modulo 128, and at
// the same time one with DB0OLD, for which it is told to use version 2.0
// (V20): SABM, modulo 8.
//
// The sessions carry more than eight texts each way; one transmission of
// the user's is withheld from the mailbox (the user's station sends it
// again) and a later one from the monitor. What the monitor shows and
// writes must hold whatever the timing of the stations' retransmissions, so
// only what is certain is asserted: every text exactly once in the spy file
// and in order, one gap marker where the monitor missed one, the header
// lines with the frames' own numbers, the lines after SABME and XID.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "spy/connection_table.h"
#include "support/child_process.h"
#include "support/direwolf_rig.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/spy_texts.h"

namespace {

const std::string User = "DL1AAA";
const std::string Box = "DB0BOX";  // modulo 128
const std::string Old = "DB0OLD";  // modulo 8, by the user's V20
const std::string Link = "FRACK 3\nRETRY 10\nPACLEN 256\nEMAXFRAME 32\n";

std::string tagOf(const std::string& mailbox) { return mailbox == Box ? "BOX" : "OLD"; }
std::string userText(const std::string& mailbox, int k, const std::string& what = "vom Benutzer") {
    return tagOf(mailbox) + " A" + std::to_string(k) + " " + what + "\r";
}
std::string boxText(const std::string& mailbox, int k) {
    return tagOf(mailbox) + " B" + std::to_string(k) + " von der Box\r";
}

// The spy file after its headings: each text (without its CR) or "gap 1" /
// "gap 0" for a gap marker of the first station or the other one.
std::vector<std::string> spyItems(const std::string& file, const std::string& first,
                                  const std::string& other) {
    std::vector<std::string> items;
    const std::string heading = " ========\r\n\r\n";
    std::size_t at = file.find(heading);
    if (at == std::string::npos) return items;
    at += heading.size();
    const std::string gap1 = spytext::gapOfFirst(first);
    const std::string gap0 = spytext::gapOfOther(other);
    while (at < file.size()) {
        if (file.compare(at, gap1.size(), gap1) == 0) {
            items.push_back("gap 1");
            at += gap1.size();
        } else if (file.compare(at, gap0.size(), gap0) == 0) {
            items.push_back("gap 0");
            at += gap0.size();
        } else {
            const std::size_t end = file.find('\r', at);
            items.push_back(file.substr(at, end - at));
            at = end == std::string::npos ? file.size() : end + 1;
        }
    }
    return items;
}

// The items of one direction: its texts (beginning with `prefix`) and gap markers.
std::vector<std::string> direction(const std::vector<std::string>& items, const std::string& prefix,
                                   const std::string& gap) {
    std::vector<std::string> out;
    for (const std::string& i : items)
        if (i.rfind(prefix, 0) == 0 || i == gap) out.push_back(i);
    return out;
}

std::vector<std::string> withoutCr(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (std::string t : texts) {
        if (!t.empty() && t.back() == '\r') t.pop_back();
        out.push_back(t);
    }
    return out;
}

struct Record {
    std::string header, body;
};

std::vector<Record> replayRecords(const std::string& file) {
    std::vector<Record> out;
    for (std::size_t at = 0; at + 5 <= file.size();) {
        const std::size_t n = static_cast<uint8_t>(file[at]);
        uint32_t length = 0;
        for (std::size_t k = 0; k < 4; ++k)
            length |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1 + n + k])) << (8 * k);
        out.push_back({file.substr(at + 1, n), file.substr(at + 5 + n, length)});
        at += 5 + n + length;
    }
    return out;
}

std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find('\n', start)) != std::string::npos; start = at + 1)
        out.push_back(s.substr(start, at - start));
    return out;
}

// The lost count ("Verlust") of a connection's direction in the list the
// monitor prints as it closes its connections.
int lostOf(const std::vector<std::string>& lines, const std::string& calls, bool otherDirection) {
    const std::regex counts(R"((\d+)/\s*(\d+)/\s*(\d+) Pakete)");
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find(calls + "#") == std::string::npos) continue;
        std::smatch m;
        const std::string& line = otherDirection && k + 1 < lines.size() ? lines[k + 1] : lines[k];
        if (std::regex_search(line, m, counts)) return std::stoi(m[3]);
    }
    return -1;
}

TEST(DireWolfSessions, TheSpyAndTheHeaderLinesFollowModulo128AndModulo8SessionsOfARealStack) {
    REQUIRE_OR_SKIP(haveTool("direwolf") && haveTool("atest"),
                    "direwolf and atest (package direwolf) are not installed");
    TempDir temp;
    ASSERT_EQ(::mkdir(temp.file("rig").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(temp.file("monitor").c_str(), 0700), 0);
    temp.write("monitor/Vesk.Ini", "Spy=true\r\nOnlyDataFrames=false\r\n");

    DireWolfRig rig(temp.file("rig"), {User, Link + "V20 " + Old}, {Box, Link});
    ASSERT_EQ(rig.error(), "") << rig.logs();
    Child monitor(
        {"--plain", "--tcp", "127.0.0.1:" + std::to_string(rig.kissPort()), "--dir", temp.file("monitor")});
    ASSERT_TRUE(monitor.waitFor("verbunden")) << monitor.out << monitor.err;

    // VESK_RIG_CAPTURE=FILE records what the listener serves, as a KISS
    // byte stream (tests/data/direwolf16_sessions.kiss was recorded so).
    const char* capturePath = std::getenv("VESK_RIG_CAPTURE");
    std::unique_ptr<KissRecorder> capture;
    if (capturePath) capture = std::make_unique<KissRecorder>(rig.kissPort());

    AgwClient user(rig.agwPort(0)), box(rig.agwPort(1));
    ASSERT_TRUE(user.connected() && box.connected());
    const auto registered = [](const AgwClient::Frame& f) { return f.kind == 'X'; };
    user.registerCall(User);
    box.registerCall(Box);
    box.registerCall(Old);
    ASSERT_TRUE(user.waitFor(registered));
    ASSERT_TRUE(box.waitFor(registered) && box.waitFor(registered));
    for (const std::string& mailbox : {Box, Old}) {
        user.connect(User, mailbox);
        ASSERT_TRUE(user.waitFor([&](const AgwClient::Frame& f) {
            return f.kind == 'C' && f.from == mailbox;
        })) << rig.logs();
    }
    const auto fromUser = [&](const std::string& mailbox, const std::string& text) {
        user.send(User, mailbox, text);
        ASSERT_TRUE(box.waitForData(User, mailbox, text)) << text << rig.logs();
    };
    const auto fromBox = [&](const std::string& mailbox, const std::string& text) {
        box.send(mailbox, User, text);
        ASSERT_TRUE(user.waitForData(mailbox, User, text)) << text << rig.logs();
    };

    // Ten texts each way in both sessions, one after the other.
    for (int k = 0; k < 10; ++k) {
        for (const std::string& mailbox : {Box, Old}) {
            fromUser(mailbox, userText(mailbox, k));
            fromBox(mailbox, boxText(mailbox, k));
        }
    }
    ASSERT_TRUE(rig.waitQuiet(300));
    // The mailbox misses the user's next transmission: the user's station
    // sends it again (asked by an SREJ for A10 when A11 comes first, or
    // after its timer).
    rig.withhold(0, DireWolfRig::Target::Peer, "BOX A10 ");
    user.send(User, Box, userText(Box, 10, "einmal verloren"));
    ::usleep(100000);
    user.send(User, Box, userText(Box, 11));
    ASSERT_TRUE(box.waitForData(User, Box, userText(Box, 10, "einmal verloren"))) << rig.logs();
    ASSERT_TRUE(box.waitForData(User, Box, userText(Box, 11))) << rig.logs();
    ASSERT_TRUE(rig.waitQuiet(300));
    // The monitor misses the transmission of A12; the mailbox has it.
    rig.withhold(0, DireWolfRig::Target::Listener, "BOX A12 ");
    fromUser(Box, userText(Box, 12, "am Monitor vorbei"));
    ASSERT_TRUE(rig.waitQuiet(300));
    EXPECT_TRUE(rig.allWithheld());
    // Nine more of the user's: when A21 needs A13's place, A13 is written
    // out after the gap, which is counted then.
    for (int k = 0; k < 9; ++k) {
        fromUser(Box, userText(Box, 13 + k));
        if (k >= 2) continue;
        fromBox(Box, boxText(Box, 10 + k));
        fromUser(Old, userText(Old, 10 + k));
        fromBox(Old, boxText(Old, 10 + k));
    }
    for (const std::string& mailbox : {Box, Old}) {
        user.disconnect(User, mailbox);
        ASSERT_TRUE(
            user.waitFor([&](const AgwClient::Frame& f) { return f.kind == 'd' && f.from == mailbox; }));
    }
    ASSERT_TRUE(rig.waitQuiet(500));
    if (capture) std::ofstream(capturePath, std::ios::binary) << capture->stop();
    monitor.signal(SIGTERM);
    ASSERT_EQ(monitor.wait(15000), 0) << monitor.err;
    SCOPED_TRACE(rig.logs());

    // --- the spy files: every text once, in order; one gap where the monitor missed A12
    const auto spyFile = [&](const std::string& mailbox) {
        return temp.read("monitor/SPY/" + std::to_string(connectionIdOf(mailbox, User)) + ".TXT");
    };
    std::vector<std::string> boxUser, boxMailbox, oldUser, oldMailbox;
    for (int k = 0; k <= 21; ++k)
        if (k != 12)
            boxUser.push_back(k == 10 ? userText(Box, 10, "einmal verloren") : userText(Box, k));
        else
            boxUser.push_back("gap 1");
    for (int k = 0; k < 12; ++k) {
        boxMailbox.push_back(boxText(Box, k));
        oldUser.push_back(userText(Old, k));
        oldMailbox.push_back(boxText(Old, k));
    }
    const std::vector<std::string> boxItems = spyItems(spyFile(Box), User, Box);
    EXPECT_EQ(direction(boxItems, "BOX A", "gap 1"), withoutCr(boxUser));
    EXPECT_EQ(direction(boxItems, "BOX B", "gap 0"), withoutCr(boxMailbox));
    EXPECT_EQ(boxItems.size(), boxUser.size() + boxMailbox.size());
    const std::vector<std::string> oldItems = spyItems(spyFile(Old), User, Old);
    EXPECT_EQ(direction(oldItems, "OLD A", "gap 1"), withoutCr(oldUser));
    EXPECT_EQ(direction(oldItems, "OLD B", "gap 0"), withoutCr(oldMailbox));
    EXPECT_EQ(oldItems.size(), oldUser.size() + oldMailbox.size());

    // --- the replay file: the header lines carry the frames' own numbers
    const std::regex stamp(R"( - \d\d\.\d\d\.\d{4} [ \d]\d:\d\d\.\d\d$)");
    const std::regex extended(R"(^I(\d+)\.(\d+)[v+]$)"), described(R"(^I([0-7])([0-7])[v+]$)");
    std::map<std::string, int> heard;
    for (const Record& r : replayRecords(temp.read("monitor/Veskterm.rpl"))) {
        SCOPED_TRACE(r.header);
        EXPECT_TRUE(std::regex_search(r.header, stamp));
        const std::size_t ctl = r.header.find(" ctl "), pid = r.header.find(" pid F0  - ");
        ASSERT_TRUE(ctl != std::string::npos && pid != std::string::npos);
        const std::string control = r.header.substr(ctl + 5, pid - ctl - 5);
        const bool toBox = r.header.find(Box) != std::string::npos;
        // "BOX A12 ..." : the number in the text is the frame's N(S).
        const int k = std::stoi(r.body.substr(5, r.body.find(' ', 5) - 5));
        std::smatch m;
        if (toBox) {
            ASSERT_TRUE(std::regex_match(control, m, extended));
            EXPECT_EQ(std::stoi(m[2]), k);
        } else {
            ASSERT_TRUE(std::regex_match(control, m, described));
            EXPECT_EQ(std::stoi(m[2]), k % 8);
        }
        EXPECT_EQ(r.body.substr(0, 3), toBox ? "BOX" : "OLD");  // no PID byte before the text
        ++heard[r.body];
    }
    EXPECT_EQ(heard.count(userText(Box, 12, "am Monitor vorbei")), 0u);
    EXPECT_GE(heard[userText(Box, 10, "einmal verloren")], 2);
    EXPECT_EQ(heard.size(), boxUser.size() - 1 + boxMailbox.size() + oldUser.size() + oldMailbox.size());

    // --- the screen: set-up lines and the control fields as each link reads them
    const std::vector<std::string> lines = linesOf(monitor.out);
    const std::string B0 = "\xE2\x96\x91";  // ░
    const auto lineAfter = [&](const std::regex& display) {
        for (std::size_t k = 0; k + 1 < lines.size(); ++k)
            if (std::regex_match(lines[k], display)) return lines[k + 1];
        return std::string("(no such line)");
    };
    const std::string ax25 = B0 + B0 + "AX25" + B0;
    EXPECT_EQ(lineAfter(std::regex(ax25 + "DL1AAA»DB0BOX \\+  .* Len:0")),
              B0 + B0 + "SABME" + B0 + B0 + " Verbindungsaufbau mit Modulo 128");
    EXPECT_EQ(
        lineAfter(std::regex(ax25 + "DL1AAA»DB0BOX \\+  .* Len:27")),
        B0 + B0 + "XID" + B0 + B0 +
            " Modulo 128, Fenster 32, I-Feld 256 Bytes, REJ SREJ Multi-SREJ, T1 3000 ms, 10 Wiederholungen");
    EXPECT_EQ(lineAfter(std::regex(ax25 + "DB0BOX»DL1AAA   - .* Len:27")),
              B0 + B0 + "XID" + B0 + B0 +
                  " Modulo 128, Fenster 32, I-Feld 256 Bytes, Multi-SREJ, T1 3000 ms, 10 Wiederholungen");
    EXPECT_NE(lineAfter(std::regex(ax25 + "DL1AAA»DB0OLD SABM\\+  .* Len:0")), "(no such line)");
    const std::regex boxPair(ax25 + "(DL1AAA»DB0BOX|DB0BOX»DL1AAA) (\\S*) .*");
    const std::regex oldPair(ax25 + "(DL1AAA»DB0OLD|DB0OLD»DL1AAA) (\\S*) .*");
    const std::regex extendedS(R"((RR|RNR|REJ|SREJ)\.\d+[v^+-])"), describedS(R"((RR|RNR|REJ)[0-7][v^+-])");
    int boxSupervisory = 0, oldSupervisory = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::smatch m;
        if (std::regex_match(lines[k], m, boxPair)) {
            const std::string control = m[2];
            if (control.rfind("I", 0) == 0) {
                EXPECT_TRUE(std::regex_match(control, extended)) << lines[k];
                ASSERT_LT(k + 1, lines.size());
                EXPECT_EQ(lines[k + 1].substr(0, 3), "BOX") << lines[k];
            } else if (std::regex_match(control, std::regex("(RR|RNR|REJ|SREJ).*"))) {
                EXPECT_TRUE(std::regex_match(control, extendedS)) << lines[k];
                ++boxSupervisory;
            }
        } else if (std::regex_match(lines[k], m, oldPair)) {
            const std::string control = m[2];
            if (control.rfind("I", 0) == 0) {
                EXPECT_TRUE(std::regex_match(control, described)) << lines[k];
            }
            if (std::regex_match(control, std::regex("(RR|RNR|REJ|SREJ).*"))) {
                EXPECT_TRUE(std::regex_match(control, describedS)) << lines[k];
                ++oldSupervisory;
            }
        }
    }
    EXPECT_GT(boxSupervisory, 0);
    EXPECT_GT(oldSupervisory, 0);

    // --- the statistics the monitor printed as it closed its connections
    // (before writing out what they held): one frame lost
    EXPECT_EQ(lostOf(lines, "DL1AAA»DB0BOX", false), 1) << monitor.out;
    EXPECT_EQ(lostOf(lines, "DL1AAA»DB0BOX", true), 0);
    EXPECT_EQ(lostOf(lines, "DL1AAA»DB0OLD", false), 0);
    EXPECT_EQ(lostOf(lines, "DL1AAA»DB0OLD", true), 0);
}

}  // namespace
