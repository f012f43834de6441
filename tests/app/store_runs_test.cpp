// The spy and the mail store as a user finds them after running the real
// program over a KISS stream at full speed (`veskterm --plain --file F
// --dir D`, at a fixed time), and after running it again over the same
// directory: spy files, the spy index, mail files, their indexes, the
// bulletin-ID log and the broadcast receiver's data and state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "spy/connection_table.h"
#include "support/broadcast_builder.h"
#include "support/channel_builder.h"
#include "support/child_process.h"
#include "support/fake_platform.h"
#include "support/spy_texts.h"

namespace {

using namespace spytext;
using Bytes = ax25::Bytes;

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// The program over the frames, in the data directory `data` below the test's
// directory; the stream is written to `name` beside it.
ProgramRun runOver(const TempDir& temp, const std::string& name, const std::vector<Bytes>& frames,
                   const std::string& data = "data") {
    const std::string stream = temp.file(name);
    if (!channel::writeKissFile(stream, frames)) return {};
    std::filesystem::create_directories(temp.file(data));
    Child::Options options;
    options.env = {"VESKTERM_FIXED_TIME=1996-12-21 09:05:07", "NO_COLOR=1"};
    Child c({"--plain", "--file", stream, "--dir", temp.file(data)}, options);
    ProgramRun r;
    r.exitCode = c.wait(30000);
    r.out = c.out;
    r.err = c.err;
    return r;
}

std::vector<std::string> filesBelow(const TempDir& temp, const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp.file(directory), ec))
        if (e.is_regular_file())
            names.push_back(std::filesystem::relative(e.path(), temp.file(directory)).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// --- the spy -------------------------------------------------------------------

const std::string Mailbox = "DB0BBS";
std::string caller(int i) { return "DL" + std::to_string(10 + i) + "AB"; }
std::string spyFileOf(int i) {
    return "data/SPY/" + std::to_string(connectionIdOf(Mailbox, caller(i))) + ".TXT";
}
std::string opened(int i) { return fileHeading(caller(i), Mailbox) + followUp(caller(i), Mailbox); }

// Twenty-one callers at full speed, one frame each, then the first once
// more. The table holds twenty: the twenty-first takes the slot of the least
// recently active pair, the first, whose file gets its closing line; the
// first coming back takes the slot of the second. Played from a file, all
// frames arrive within one clock tick: only the order of activity counts.
TEST(SpyRuns, TwentyOnePairsAtFullSpeedEvictTheLeastRecentlyActive) {
    TempDir temp;
    std::filesystem::create_directories(temp.file("data"));
    temp.write("data/Vesk.Ini", "Spy=true\r\n");
    std::vector<Bytes> frames;
    for (int i = 0; i <= 20; ++i)
        frames.push_back(channel::iFrame(caller(i), Mailbox, 0, 0, "Pair " + std::to_string(i) + "\r"));
    frames.push_back(channel::iFrame(caller(0), Mailbox, 0, 1, "Pair 0 again\r"));
    const ProgramRun r = runOver(temp, "pairs.kiss", frames);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    EXPECT_EQ(temp.read(spyFileOf(0)),
              opened(0) + "Pair 0\r" + ClosingLine + followUp(caller(0), Mailbox) + "Pair 0 again\r");
    EXPECT_EQ(temp.read(spyFileOf(1)), opened(1) + "Pair 1\r" + ClosingLine);
    for (int i = 2; i <= 20; ++i)
        EXPECT_EQ(temp.read(spyFileOf(i)), opened(i) + "Pair " + std::to_string(i) + "\r") << i;
    const std::string index = temp.read("data/SPY_IDX.HTM");
    EXPECT_EQ(lineCount(index), 22u) << "the head and one line per file";
    EXPECT_EQ(index.find(htmlIndexLine(connectionIdOf(Mailbox, caller(0)), spyFileOf(0).substr(5), caller(0),
                                       Mailbox)),
              HtmlIndexHead.size());

    EXPECT_NE(
        r.out.find("░░░░░░░░Closing spy 1░░░DL10AB«»DB0BBS░░░\n░░░░░░░░Open spy 1░░░DL30AB«»DB0BBS░░░\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("░░░░░░░░Closing spy 2░░░DL11AB«»DB0BBS░░░\n░░░░░░░░Open spy 2░░░DL10AB«»DB0BBS░░░\n"),
        std::string::npos);
}

// A pair followed in an earlier run finds its file again: a heading line
// for the new connection, no second file heading and no second index line.
TEST(SpyRuns, APairSeenInAnEarlierRunAppendsToItsFile) {
    TempDir temp;
    std::filesystem::create_directories(temp.file("data"));
    temp.write("data/Vesk.Ini", "Spy=true\r\n");
    const std::vector<Bytes> frames = {channel::iFrame(caller(0), Mailbox, 0, 0, "eins\r"),
                                       channel::iFrame(Mailbox, caller(0), 1, 0, "zwei\r")};
    ASSERT_EQ(runOver(temp, "pair.kiss", frames).exitCode, 0);
    const std::string index = temp.read("data/SPY_IDX.HTM");
    ASSERT_EQ(temp.read(spyFileOf(0)), opened(0) + "eins\rzwei\r");

    ASSERT_EQ(runOver(temp, "pair.kiss", frames).exitCode, 0);
    EXPECT_EQ(temp.read(spyFileOf(0)),
              opened(0) + "eins\rzwei\r" + followUp(caller(0), Mailbox) + "eins\rzwei\r");
    EXPECT_EQ(temp.read("data/SPY_IDX.HTM"), index);
    EXPECT_EQ(filesBelow(temp, "data/SPY").size(), 1u);
}

// A call holding CR and LF (address bytes 0x1A and 0x14) shows them as
// blanks in the spy file's headings and gap lines, the index line and the
// open message, and the pair finds its file again by that heading in the
// next run.
TEST(SpyRuns, ACallWithLineEndsFindsItsOwnFileInTheNextRun) {
    TempDir temp;
    std::filesystem::create_directories(temp.file("data"));
    temp.write("data/Vesk.Ini", "Spy=true\r\n");
    const std::string call = "DL\r\nAB", shown = "DL  AB";
    const std::vector<Bytes> frames = {channel::iFrame(call, Mailbox, 0, 0, "eins\r"),
                                       channel::iFrame(Mailbox, call, 1, 0, "zwei\r"),
                                       channel::iFrame(call, Mailbox, 1, 2, "drei\r")};
    const std::string text = "eins\r" + gapOfFirst(shown) + "drei\rzwei\r";
    const std::string name = "SPY/" + std::to_string(connectionIdOf(Mailbox, call)) + ".TXT";
    const ProgramRun first = runOver(temp, "pair.kiss", frames);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string index = temp.read("data/SPY_IDX.HTM");
    EXPECT_EQ(temp.read("data/" + name), fileHeading(shown, Mailbox) + followUp(shown, Mailbox) + text);
    EXPECT_EQ(index, HtmlIndexHead + htmlIndexLine(connectionIdOf(Mailbox, call), name, shown, Mailbox));
    EXPECT_NE(first.out.find("░░░░░░░░Open spy 1░░░DL  AB«»DB0BBS░░░\n"), std::string::npos) << first.out;

    ASSERT_EQ(runOver(temp, "pair.kiss", frames).exitCode, 0);
    EXPECT_EQ(temp.read("data/" + name), fileHeading(shown, Mailbox) + followUp(shown, Mailbox) + text +
                                             followUp(shown, Mailbox) + text);
    EXPECT_EQ(temp.read("data/SPY_IDX.HTM"), index);
    EXPECT_EQ(filesBelow(temp, "data/SPY").size(), 1u);
}

// A session on a busy APRS channel: 25 stations beacon while it runs. The
// table fills with beacon pairs, and every new one takes the slot of the
// least recently active pair that never carried an I frame, never the
// session's, so its file reads on without a closing line and a second heading.
TEST(SpyRuns, ASessionOutlivesTwentyFiveBeaconPairs) {
    TempDir temp;
    std::filesystem::create_directories(temp.file("data"));
    temp.write("data/Vesk.Ini", "Spy=true\r\n");
    auto beacon = [](int i) { return "DL" + std::to_string(i) + "KE"; };
    std::vector<Bytes> frames = {channel::iFrame(caller(0), Mailbox, 0, 0, "l\r"),
                                 channel::iFrame(Mailbox, caller(0), 1, 0, "1 neue Nachricht\r")};
    for (int i = 1; i <= 25; ++i)
        frames.push_back(
            channel::uiFrame(beacon(i), "APRS", "!5333.50N/00958.20E-Bake " + std::to_string(i)));
    frames.push_back(channel::iFrame(caller(0), Mailbox, 1, 1, "r 1\r"));
    frames.push_back(channel::iFrame(Mailbox, caller(0), 2, 1, "Text der Nachricht\r"));
    const ProgramRun r = runOver(temp, "aprs.kiss", frames);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Each direction's text in sequence order, the caller's first at the end.
    EXPECT_EQ(temp.read(spyFileOf(0)), opened(0) + "l\rr 1\r1 neue Nachricht\rText der Nachricht\r");
    auto beaconFile = [&](int i) {
        return temp.read("data/SPY/" + std::to_string(connectionIdOf("APRS", beacon(i))) + ".TXT");
    };
    // 19 beacons fill the table beside the session; the six after them
    // close the six oldest, in turn.
    for (int i = 1; i <= 25; ++i) {
        const std::string text = fileHeading(beacon(i), "APRS") + followUp(beacon(i), "APRS") +
                                 "!5333.50N/00958.20E-Bake " + std::to_string(i);
        EXPECT_EQ(beaconFile(i), i <= 6 ? text + ClosingLine : text) << i;
    }
    for (int i = 1; i <= 6; ++i)
        EXPECT_NE(r.out.find("Closing spy " + std::to_string(i + 1) + "░░░" + beacon(i) + "«»APRS░░░\n"),
                  std::string::npos)
            << i << r.out;
    EXPECT_EQ(r.out.find("Closing spy 1░░░"), std::string::npos) << r.out;
}

// --- the mail store ------------------------------------------------------------

const std::string Server = "DB0BCS-1";

pacsat::Bulletin longBulletin() {
    pacsat::Bulletin b;
    b.uploader = "DL1ABC";
    b.body.clear();
    for (int i = 1; i <= 12; ++i)
        b.body += "Zeile " + std::to_string(i) + " des Rundspruchs ueber das Relais.\r\n";
    return b;
}

// The file's chunks as broadcast frames, in an order of their own, two of
// them twice before the last one comes. (A chunk heard after its file was
// stored starts the file anew: its data and state files would stay until
// the file is heard whole again.)
std::vector<Bytes> shuffledFrames(const pacsat::Bulletin& b, unsigned seed) {
    std::vector<Bytes> bodies = pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 100);
    std::mt19937 rng(seed);
    std::shuffle(bodies.begin(), bodies.end(), rng);
    bodies.insert(bodies.end() - 1, bodies[2]);
    bodies.insert(bodies.begin() + 1, bodies[0]);
    std::vector<Bytes> frames;
    for (const Bytes& body : bodies) frames.push_back(channel::broadcastFrame(Server, body));
    return frames;
}

const std::vector<std::string> StoredFiles = {"BBS/19961221.htm", "BBS/ALL/12345DB1.Txt", "BBS/ALL/INDEX.HTM",
                                              "BBS/BID.MON",      "BBS/MAIL_IDX.HTM",     "Vesk.Ini",
                                              "Veskterm.rpl"};

// The mail as the store writes it: its header lines, an empty line, the
// bulletin's body exactly.
void expectStoredMail(const TempDir& temp, const pacsat::Bulletin& b) {
    const std::string mail = temp.read("data/BBS/ALL/12345DB1.Txt");
    const std::size_t bodyAt = mail.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    EXPECT_EQ(mail.substr(bodyAt + 4), b.body);
    const std::string header = mail.substr(0, bodyAt + 2);
    for (const char* line :
         {"Subject: Relais DB0ABC wieder QRV\r\n", "From: DL1ABC\r\n",
          "Path: DB0BCS-1!!DL1ABC!...!DL1ABC\r\n", "Message-ID: <12345DB0ABC@veskterm.invalid>\r\n",
          "X-BBS-BID: 12345DB0ABC\r\n", "X-BBS-BC-FID: 298@DL1ABC\r\n",
          "X-RX-Program: Vesk/Dos/KISS 9.11.96 960726\r\n"})
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
}

TEST(MailRuns, ABroadcastFileInShuffledChunksIsStoredOnceAndNotAgainOnTheNextRun) {
    TempDir temp;
    const pacsat::Bulletin b = longBulletin();
    const std::vector<Bytes> frames = shuffledFrames(b, 7);
    ASSERT_GE(frames.size(), 8u);
    ASSERT_EQ(runOver(temp, "broadcast.kiss", frames).exitCode, 0);

    EXPECT_EQ(filesBelow(temp, "data"), StoredFiles);
    expectStoredMail(temp, b);
    const std::string category = temp.read("data/BBS/ALL/INDEX.HTM");
    const std::string day = temp.read("data/BBS/19961221.htm");
    const std::string meta = temp.read("data/BBS/MAIL_IDX.HTM");
    EXPECT_EQ(lineCount(category), 2u);
    EXPECT_NE(category.find("<A HREF=\"12345DB1.Txt\">Relais DB0ABC wieder QRV"), std::string::npos)
        << category;
    EXPECT_EQ(lineCount(day), 2u);
    EXPECT_NE(day.find("<A HREF=\"ALL/12345DB1.Txt\">Relais DB0ABC wieder QRV"), std::string::npos) << day;
    EXPECT_EQ(meta,
              "<HTML><head><title>Meta Index Mail</title></head><BODY><p>\r\n"
              "*** <A HREF=\"ALL/INDEX.HTM\">ALL</A>  \r\n"
              "*** <A HREF=\"19961221.htm\">21.12.1996</A>  \r\n");
    const std::string log = temp.read("data/BBS/BID.MON");
    EXPECT_EQ(log, std::string("\x0B"
                               "12345DB0ABC") +
                       std::string(14, '\0'));

    // The same broadcast heard again: its bulletin ID is known, nothing is
    // stored, and the data file it was received into is gone.
    const std::string mail = temp.read("data/BBS/ALL/12345DB1.Txt");
    ASSERT_EQ(runOver(temp, "broadcast.kiss", frames).exitCode, 0);
    EXPECT_EQ(filesBelow(temp, "data"), StoredFiles);
    EXPECT_EQ(temp.read("data/BBS/ALL/12345DB1.Txt"), mail);
    EXPECT_EQ(temp.read("data/BBS/ALL/INDEX.HTM"), category);
    EXPECT_EQ(temp.read("data/BBS/19961221.htm"), day);
    EXPECT_EQ(temp.read("data/BBS/MAIL_IDX.HTM"), meta);
    EXPECT_EQ(temp.read("data/BBS/BID.MON"), log);
}

// A run that ends while a file lacks chunks leaves its data and state files;
// the next run, hearing the rest, completes the file from them.
TEST(MailRuns, AnIncompleteFileIsKeptAtTheEndAndCompletedByTheNextRun) {
    TempDir temp;
    const pacsat::Bulletin b = longBulletin();
    std::vector<Bytes> bodies = pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 100);
    ASSERT_GE(bodies.size(), 6u);
    std::vector<Bytes> first, rest;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        (i % 3 == 1 ? rest : first).push_back(channel::broadcastFrame(Server, bodies[i]));

    ASSERT_EQ(runOver(temp, "first.kiss", first).exitCode, 0);
    EXPECT_EQ(filesBelow(temp, "data/BBS"), (std::vector<std::string>{"0000012A.$DT", "0000012A.$WR"}));
    EXPECT_EQ(temp.read("data/BBS/0000012A.$WR").size(), 345u);

    ASSERT_EQ(runOver(temp, "rest.kiss", rest).exitCode, 0);
    EXPECT_EQ(filesBelow(temp, "data"), StoredFiles);
    expectStoredMail(temp, b);
}

}  // namespace
