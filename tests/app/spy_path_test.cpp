// The session spy seen through the whole program: frames as a TNC delivers
// them go through the header decoder and the dispatcher to the spy, keys
// through the keyboard commands, and the exit chain closes the connections.
// Spy files and the spy index are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "spy/connection_table.h"
#include "spy/spy_files.h"
#include "support/broadcast_builder.h"
#include "support/channel_builder.h"
#include "support/file_handles.h"
#include "support/spy_texts.h"
#include "support/whole_program.h"

namespace {

using channel::iFrame;
using channel::uiFrame;
using namespace spytext;
using Bytes = ax25::Bytes;

const std::string User = "DL1ABC";
const std::string Bbs = "DB0ZDF-10";
const std::vector<std::string> Digi = {"DB0HHB"};
const std::string SpyOn = "Spy=true\r\n";

std::string spyFile(const std::string& a, const std::string& b, const std::string& extension = ".TXT") {
    return "SPY/" + std::to_string(connectionIdOf(b, a)) + extension;
}

// A frame from the user to the mailbox, and one back, through the digipeater.
Bytes up(int nr, int ns, const std::string& text, bool poll = false) {
    return iFrame(User, Bbs, nr, ns, text, Digi, poll);
}
Bytes down(int nr, int ns, const std::string& text) { return iFrame(Bbs, User, nr, ns, text, Digi); }

std::vector<std::string> filesBelow(const TempDir& temp, const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp.file(directory)))
        names.push_back(e.path().filename());
    return names;
}

struct ExchangeCase {
    const char* name;
    std::vector<Bytes> frames;
    // What the file holds after its headings once the program has ended.
    std::string written;
};

std::vector<ExchangeCase> exchanges() {
    std::vector<ExchangeCase> cases;
    // A frame sent again, once with the poll bit: counted, written once.
    // Nothing needs the ring places again, so everything waits for the end:
    // the user's frames are written first, then the mailbox's.
    cases.push_back({"RepeatsAreWrittenOnce",
                     {up(0, 0, "l\r"), down(1, 0, "Hallo\r"), up(1, 1, "r 1\r"), up(1, 1, "r 1\r", true),
                      down(2, 1, "Text\r"), down(2, 1, "Text\r")},
                     "l\rr 1\rHallo\rText\r"});
    // The user's third frame never arrived.
    cases.push_back({"ALostFrameIsMarkedWhereItIsMissing",
                     {up(0, 0, "eins\r"), up(0, 1, "zwei\r"), up(0, 3, "vier\r"), down(4, 0, "ok\r")},
                     "eins\rzwei\r" + gapOfFirst(User) + "vier\rok\r"});
    cases.push_back({"FramesOutOfOrderArePutBackInSequence",
                     {up(0, 0, "0\r"), up(0, 2, "2\r"), up(0, 1, "1\r"), up(0, 3, "3\r")},
                     "0\r1\r2\r3\r"});
    {
        // Twenty frames each way, their numbers going round two and a half
        // times. A place needed again writes the run of places from it, at
        // most seven, so that the newest frame before it stays for repeats:
        // u0-u6 when u8 comes, u7-u13 when u15 comes (the mailbox's alike),
        // and the rest when the program ends, the user's first.
        ExchangeCase c{"ALongExchangeThatLostNothingHasNoMarker", {}, ""};
        const auto texts = [](char who, int from, int to) {
            std::string out;
            for (int i = from; i <= to; ++i) out += who + std::to_string(i) + "\r";
            return out;
        };
        for (int i = 0; i < 20; ++i) {
            c.frames.push_back(up(i % 8, i % 8, "u" + std::to_string(i) + "\r"));
            c.frames.push_back(down((i + 1) % 8, i % 8, "m" + std::to_string(i) + "\r"));
        }
        c.written = texts('u', 0, 6) + texts('m', 0, 6) + texts('u', 7, 13) + texts('m', 7, 13) +
                    texts('u', 14, 19) + texts('m', 14, 19);
        cases.push_back(c);
    }
    return cases;
}

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, TheSpyFileHoldsTheTextInSequence) {
    const ExchangeCase& c = GetParam();
    WholeProgram p(SpyOn);
    p.play(c.frames);
    ASSERT_EQ(p.st.spy.openSpyCount, 1);
    p.end();

    const std::string name = spyFile(User, Bbs);
    EXPECT_EQ(p.temp.read(name), fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB") + c.written);
    EXPECT_EQ(p.temp.read("SPY_IDX.HTM"),
              HtmlIndexHead + htmlIndexLine(connectionIdOf(Bbs, User), name, User, Bbs));
}

INSTANTIATE_TEST_SUITE_P(ThroughTheProgram, Exchange, ::testing::ValuesIn(exchanges()),
                         [](const ::testing::TestParamInfo<ExchangeCase>& i) {
                             return std::string(i.param.name);
                         });

// Two sessions at once: every write-out of one pair switches the shared
// spy file, and each file gets only its own pair's text.
TEST(SpyPath, TwoPairsAlternatingKeepTheirTextsApart) {
    const std::string other = "DK5QM", node = "DB0FHN";
    WholeProgram p(SpyOn);
    for (int i = 0; i < 10; ++i) {
        p.play(up(0, i % 8, "a" + std::to_string(i) + "\r"));
        p.play(iFrame(other, node, 0, i % 8, "b" + std::to_string(i) + "\r"));
    }
    p.end();
    // a8 writes a0-a6 (b8 likewise); the rest waits for the end.
    EXPECT_EQ(p.temp.read(spyFile(User, Bbs)), fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB") +
                                                   "a0\ra1\ra2\ra3\ra4\ra5\ra6\ra7\ra8\ra9\r");
    EXPECT_EQ(p.temp.read(spyFile(other, node)),
              fileHeading(other, node) + followUp(other, node) + "b0\rb1\rb2\rb3\rb4\rb5\rb6\rb7\rb8\rb9\r");
    EXPECT_EQ(p.temp.read("SPY_IDX.HTM"),
              HtmlIndexHead + htmlIndexLine(connectionIdOf(Bbs, User), spyFile(User, Bbs), User, Bbs) +
                  htmlIndexLine(connectionIdOf(node, other), spyFile(other, node), other, node));
}

// The end of the program closes every connection: what waits in the rings
// is written, no closing line is added, and the connection list goes to
// the screen before the title block.
TEST(SpyPath, TheExitChainWritesWhatWaitsAndListsTheConnections) {
    WholeProgram p(SpyOn);
    p.play({up(0, 0, "l\r"), down(1, 0, "Hallo\r"), up(1, 1, "r 1\r"), up(1, 1, "r 1\r")});
    ASSERT_EQ(p.temp.read(spyFile(User, Bbs)), fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB"))
        << "nothing is written while the ring has room";
    p.end();
    EXPECT_EQ(p.temp.read(spyFile(User, Bbs)),
              fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB") + "l\rr 1\rHallo\r");

    const std::vector<std::string> lines = p.trafficLines();
    const auto heading = std::find(lines.begin(), lines.end(), std::string(ConnectionStatisticsHeading));
    ASSERT_NE(heading, lines.end());
    const std::string id = std::to_string(connectionIdOf(Bbs, User));
    EXPECT_EQ(heading[1], " 1.     6/   10 Byte      2/    3/    0 Pakete   " + id +
                              "  DL1ABC\xAF"
                              "DB0ZDF-10#");
    EXPECT_EQ(heading[2], "        6/    6 Byte      1/    1/    0 Pakete");
    // The list's own line break, then the end of the line the closing starts with.
    EXPECT_EQ(heading[3], "");
    EXPECT_EQ(heading[4], "");
    EXPECT_EQ(heading[5], "Vesk/Dos/KISS (Dos) 9.11.96 960726 - Monitor f\x81r KISS-TNCs");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
                         "Open spy 1\xB0\xB0\xB0"
                         "DL1ABC\xAE\xAF"
                         "DB0ZDF-10\xB0\xB0\xB0"),
              1);
}

// S switches Spy off: every connection is closed at once, the bodies that
// waited are dropped from the files (they end where they were), and the
// status line counts no connection. Switched on again, the pair is
// followed anew: its file gets a heading line of the new connection, not
// a second file heading or index line.
TEST(SpyPath, TheSKeyClosesEveryConnectionAndOpensThemAnewWhenOnAgain) {
    WholeProgram p(SpyOn);
    p.play({up(0, 0, "eins\r"), down(1, 0, "zwei\r")});
    EXPECT_EQ(p.st.spy.openSpyCount, 1);
    EXPECT_FALSE(p.key('S'));
    EXPECT_FALSE(p.st.settings.Spy);
    EXPECT_EQ(p.st.spy.openSpyCount, 0);
    EXPECT_TRUE(connectionSlotFree(p.st.spy, 1));
    EXPECT_NE(p.screen.windowRowText(Window::Status, 1).find("S=Spy(aus,0)"), std::string::npos);
    const std::string heading = fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB");
    EXPECT_EQ(p.temp.read(spyFile(User, Bbs)), heading);

    EXPECT_FALSE(p.key('s'));
    EXPECT_TRUE(p.st.settings.Spy);
    p.play({down(1, 1, "drei\r")});
    EXPECT_NE(p.screen.windowRowText(Window::Status, 1).find("S=Spy(AN,1)"), std::string::npos);
    p.end();
    EXPECT_EQ(p.temp.read(spyFile(User, Bbs)), heading + followUp(Bbs, User, "DB0HHB") + "drei\r");
    EXPECT_EQ(p.temp.read("SPY_IDX.HTM"),
              HtmlIndexHead + htmlIndexLine(connectionIdOf(Bbs, User), spyFile(User, Bbs), User, Bbs));
}

// With Spy off the pairs are followed and counted, but only the directory
// is made; the settings file keeps Spy off.
TEST(SpyPath, SpyOffMakesOnlyTheDirectory) {
    WholeProgram p;
    p.play({up(0, 0, "eins\r"), down(1, 0, "zwei\r"), uiFrame("DB0FHN", "CQ", "Bake\r")});
    EXPECT_EQ(p.st.spy.openSpyCount, 2);
    EXPECT_EQ(p.st.spy.connections.slot(1).directions[1].netFrames, 1);
    p.end();
    EXPECT_TRUE(p.temp.exists("SPY"));
    EXPECT_TRUE(filesBelow(p.temp, "SPY").empty());
    EXPECT_FALSE(p.temp.exists("SPY_IDX.HTM"));
    EXPECT_FALSE(p.temp.exists("SPY_IDX.TXT"));
    EXPECT_NE(p.temp.read("Vesk.Ini").find("\r\nSpy=false\r\n"), std::string::npos);
}

// IdxHTML off: the spy files end in ".SPY" and the plain index lists them,
// each call right-aligned in 12 columns.
TEST(SpyPath, IdxHtmlOffGivesSpyFilesAndThePlainIndex) {
    WholeProgram p(SpyOn + "IdxHTML=false\r\n");
    p.play({up(0, 0, "eins\r"), uiFrame("DB0FHN", "CQ", "Bake\r")});
    p.end();
    const std::string pair = spyFile(User, Bbs, ".SPY"), beacon = spyFile("DB0FHN", "CQ", ".SPY");
    EXPECT_EQ(p.temp.read(pair), fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB") + "eins\r");
    EXPECT_EQ(p.temp.read(beacon), fileHeading("DB0FHN", "CQ") + followUp("DB0FHN", "CQ") + "Bake\r");
    EXPECT_EQ(p.temp.read("SPY_IDX.TXT"),
              "      DL1ABC   DB0ZDF-10" + pair + "  ID:" + std::to_string(connectionIdOf(Bbs, User)) +
                  "\r\n" + "      DB0FHN          CQ" + beacon +
                  "  ID:" + std::to_string(connectionIdOf("CQ", "DB0FHN")) + "\r\n");
    EXPECT_FALSE(p.temp.exists("SPY_IDX.HTM"));
}

// The broadcast receiver keeps its data files open. When the spy finds no
// file handle left, they give way: the spy file gets every text line, and
// the broadcast files are completed all the same.
TEST(SpyPath, BroadcastDataFilesGiveWayToTheSpyWhenNoHandleIsLeft) {
    WholeProgram p(SpyOn);
    std::vector<std::vector<Bytes>> files;
    for (uint32_t n = 1; n <= 3; ++n) {
        pacsat::Bulletin b;
        b.fileNumber = 0x100 + n;
        b.bulletinId = "KEEP" + std::to_string(n) + "DB0ABC";
        files.push_back(pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 100));
        p.play(channel::broadcastFrame("DB0BCS-1", files.back()[0]));
    }
    for (const BroadcastSlot& s : p.st.mail.slots) ASSERT_GE(s.dataFd, 0);
    const auto line = [](int i) { return "Zeile " + std::to_string(i) + "\r"; };
    p.play(up(0, 0, line(0)));
    {
        NoFileHandles limit;
        // Zeile 8 writes Zeile 0..6 out, and the link falls idle.
        for (int i = 1; i < 12; ++i) p.play(up(0, i % 8, line(i)));
        flushSpyFiles(p.st.spy, p.st.spyEnv);
    }
    const std::string heading = fileHeading(User, Bbs) + followUp(User, Bbs, "DB0HHB");
    std::string text;
    for (int i = 0; i < 7; ++i) text += line(i);
    EXPECT_EQ(p.temp.read(spyFile(User, Bbs)), heading + text);

    for (const auto& chunks : files)
        for (std::size_t k = 1; k < chunks.size(); ++k)
            p.play(channel::broadcastFrame("DB0BCS-1", chunks[k]));
    p.end();
    for (int i = 7; i < 12; ++i) text += line(i);
    EXPECT_EQ(p.temp.read(spyFile(User, Bbs)), heading + text);
    EXPECT_EQ(p.st.mail.broadcastMailCount, 3);
}

// `make run` plays the bundled sample: a user who presses S while it plays
// (and M for the bulletins) finds the spy at work. Pairs that come on the
// channel after that, or come back after the table gave their slot to
// another, get spy files with their headings, listed in the index; status
// page 4 shows a connection, and the sessions' bulletins are stored.
TEST(SpyPath, TheBundledSampleShowsTheSpyAtWorkOnceSIsPressed) {
    const auto frames =
        ax25::kissPayloadsOfFile(std::string(VESK_SOURCE_DIR) + "/examples/sample-channel.kiss");
    ASSERT_GE(frames.size(), 300u);
    WholeProgram p;
    const std::size_t pressed = frames.size() / 3;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == pressed) {
            p.key('S');
            p.key('M');
        }
        p.play(frames[i]);
    }
    p.extendedKey(Key::F4);
    const std::string row2 = p.screen.windowRowText(Window::Status, 2);
    EXPECT_EQ(row2.substr(0, 4), " 1. ") << row2;
    // One line for each direction that sent, then the keys.
    const std::string keys = " <-  ->  F5";
    EXPECT_TRUE(p.screen.windowRowText(Window::Status, 3).substr(0, keys.size()) == keys ||
                p.screen.windowRowText(Window::Status, 4).substr(0, keys.size()) == keys);
    p.end();

    const std::vector<std::string> spied = filesBelow(p.temp, "SPY");
    EXPECT_GE(spied.size(), 10u);
    const std::string index = p.temp.read("SPY_IDX.HTM");
    EXPECT_EQ(static_cast<std::size_t>(std::count(index.begin(), index.end(), '\n')), spied.size() + 1)
        << "one index line per spy file";
    for (const std::string& name : spied)
        EXPECT_EQ(p.temp.read("SPY/" + name).substr(0, 6), "From: ") << name;
    // The sessions that were on the channel before S was pressed, and stay
    // in the table, are followed into their files from then on.
    for (const auto& [a, b] : {std::pair<std::string, std::string>{User, Bbs}, {"DG5NEB", "DB0SAX-8"}}) {
        const std::string text = p.temp.read(spyFile(a, b));
        EXPECT_NE(text.find("Rundspruch"), std::string::npos) << a << " " << b << ": " << text;
    }
    for (const char* bulletin : {"4712DB01.Txt", "4713DB01.Txt", "4713_DB1.Txt"})
        EXPECT_TRUE(p.temp.exists(std::string("BBS/ALL/") + bulletin)) << bulletin;
    EXPECT_GE(p.st.spy.bulletinsMailed, 2);
}

}  // namespace
