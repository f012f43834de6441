// Spy files and the index on disk: headings, both index forms, files of an
// earlier run, Spy off, no file handle left, a spy directory that cannot be made.
#include "spy/spy_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "spy/connection_table.h"
#include "spy_fixture.h"

namespace {

using namespace spytest;

const std::string A = "DL1ABC";
const std::string B = "DB0XYZ";
const std::string HtmlHead = "<HTML><head><title>SPY-Index</title></head><BODY><pre>\r\n";

TEST(SpyFiles, NewFileHeadingsAndHtmlIndexLine) {
    SpyFixture f;
    f.frame(frameInfo(A, B, iControl(0, 0), "DB0AA,DB0BB*"), "hello\r", numberedAs(0));
    f.closeAll();
    EXPECT_EQ(f.file("SPY/177072.TXT"),
              "From: DL1ABC\r\nTo: DB0XYZ\r\nDate: 21.12.1996  9:05.07\r\n"
              "X-Spy: Vesk/Dos/KISS 9.11.96 960726\r\n\r\n"
              "\r\n\r\n======== DL1ABC\xAF"
              "DB0XYZ (DB0AA,DB0BB*) - 21.12.1996  9:05.07 ========\r\n\r\n"
              "hello\r");
    EXPECT_EQ(f.file("SPY_IDX.HTM"),
              HtmlHead + "ID: 177072  <A HREF=SPY/177072.TXT>DL1ABC&lt;&gt;DB0XYZ</A> <br>\r\n");
    EXPECT_FALSE(f.temp.exists("SPY_IDX.TXT"));
}

// An index that cannot be written loses its lines, named once; the spy
// files are made all the same.
TEST(SpyFiles, AnIndexThatCannotBeWrittenIsNamedOnce) {
    SpyFixture f;
    std::filesystem::create_directories(f.temp.file("SPY_IDX.HTM"));
    f.iFrame(A, B, 0, 0, "one\r");
    f.iFrame("DK5QQ", "DB0AAA", 0, 0, "two\r");
    f.closeAll();
    EXPECT_EQ(f.file("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B) + "one\r");
    const std::vector<std::string> lines = f.trafficLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fehler beim Schreiben von SPY_IDX.HTM: Is a directory"),
              1);
    EXPECT_EQ(f.faults.count, 2u);
}

TEST(SpyFiles, IndexLinkTextIsEscaped) {
    SpyFixture f;
    // Callsign characters are address bytes shifted right: '<', '>' and '&' can occur.
    f.iFrame("<B>", "D\x84&", 0, 0, "x");
    f.closeAll();
    const std::string id = std::to_string(connectionIdOf("D\x84&", "<B>"));
    EXPECT_EQ(f.file("SPY_IDX.HTM"), HtmlHead + "ID:" + std::string(7 - id.size(), ' ') + id +
                                         "  <A HREF=SPY/" + id +
                                         ".TXT>&lt;B&gt;&lt;&gt;D&auml;&</A> <br>\r\n");
}

TEST(SpyFiles, IdxHtmlOffGivesSpyNamesAndThePlainIndex) {
    SpyFixture f;
    f.settings.IdxHTML = false;
    f.iFrame(A, B, 0, 0, "one\r");
    f.iFrame("DK5QQ", "DB0AAA", 0, 0, "two\r");
    f.closeAll();
    const std::string second = std::to_string(connectionIdOf("DB0AAA", "DK5QQ"));
    EXPECT_EQ(f.file("SPY/177072.SPY"), fileHeading(A, B) + followUp(A, B) + "one\r");
    EXPECT_EQ(f.file("SPY_IDX.TXT"),
              "      DL1ABC      DB0XYZSPY/177072.SPY  ID:177072\r\n"
              "       DK5QQ      DB0AAASPY/" +
                  second + ".SPY  ID:" + second + "\r\n");
    EXPECT_FALSE(f.temp.exists("SPY/177072.TXT"));
    EXPECT_FALSE(f.temp.exists("SPY_IDX.HTM"));
}

TEST(SpyFiles, PairOfAnEarlierRunGetsOnlyAFollowUpHeading) {
    SpyFixture f;
    f.iFrame(A, B, 0, 0, "first run\r");
    f.closeAll();
    f.newRun();
    // The other station talks first this time.
    f.iFrame(B, A, 0, 0, "second run\r");
    f.closeAll();
    EXPECT_EQ(f.file("SPY/177072.TXT"),
              fileHeading(A, B) + followUp(A, B) + "first run\r" + followUp(B, A) + "second run\r");
    EXPECT_EQ(f.file("SPY_IDX.HTM"),
              HtmlHead + "ID: 177072  <A HREF=SPY/177072.TXT>DL1ABC&lt;&gt;DB0XYZ</A> <br>\r\n");
}

TEST(SpyFiles, AFileOfAnotherProgramUnderThePairsNameIsLeftAlone) {
    SpyFixture f;
    std::filesystem::create_directory(f.temp.file("SPY"));
    f.temp.write("SPY/177072.TXT", "not a spy file\r\n");
    f.iFrame(A, B, 0, 0, "text\r");
    f.closeAll();
    EXPECT_EQ(f.file("SPY/177072.TXT"), "not a spy file\r\n");
    EXPECT_EQ(f.file("SPY/177072_2.TXT"), fileHeading(A, B) + followUp(A, B) + "text\r");
}

// Frames whose calls sum to a pair's identifier can take every name it
// has (here the calls of A and B with their letters moved alike, which
// keeps the sum). The pair is then followed without a file: counted, its
// bulletins captured, its later frames taken by its slot.
TEST(SpyFiles, APairWhoseNamesAreAllTakenIsFollowedWithoutAFile) {
    SpyFixture f;
    std::array<std::size_t, 6> order{0, 1, 2, 3, 4, 5};
    for (int forged = 0; forged < 100; ++forged) {
        ASSERT_TRUE(std::next_permutation(order.begin(), order.end()));
        std::string from, to;
        for (std::size_t i : order) {
            from += A[i];
            to += B[i];
        }
        ASSERT_EQ(connectionIdOf(to, from), 177072) << from << " " << to;
        f.iFrame(from, to, 0, 0, "forged\r");
    }
    ASSERT_TRUE(f.temp.exists("SPY/177072_100.TXT"));
    const std::string index = f.file("SPY_IDX.HTM");

    const std::string start = form1("ALL @EU", "1");
    f.iFrame(A, B, 0, 0, start + "\r");
    f.iFrame(B, A, 1, 0, "73\r");
    int slot = 0;
    for (int n = 1; n <= ConnectionSlots; ++n)
        if (f.slot(n).firstSource == A) slot = n;
    ASSERT_NE(slot, 0) << "the pair is followed";
    EXPECT_EQ(f.direction(slot, 1).netFrames, 1);
    EXPECT_EQ(f.direction(slot, 0).netFrames, 1);
    EXPECT_EQ(f.st->openSpyCount, 20);
    const std::vector<std::string> lines = f.trafficLines();
    EXPECT_EQ(lines.back(), "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0Open spy " + std::to_string(slot) +
                                "\xB0\xB0\xB0" + A + "\xAE\xAF" + B + "\xB0\xB0\xB0");
    f.closeAll();
    ASSERT_EQ(f.sink.stored.size(), 1u);
    EXPECT_EQ(f.sink.stored[0].data, start + "\r\n");
    EXPECT_FALSE(f.temp.exists("SPY/177072_101.TXT"));
    EXPECT_EQ(f.file("SPY_IDX.HTM"), index) << "no index line for a pair without a file";
}

TEST(SpyFiles, SpyOffFromTheStartMakesOnlyTheDirectory) {
    SpyFixture f;
    f.settings.Spy = false;
    f.iFrame(A, B, 0, 0, "text\r");
    f.iFrame(B, A, 1, 0, "answer\r");
    f.closeAll();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.temp.path()))
        names.push_back(e.path().lexically_relative(f.temp.path()).string());
    EXPECT_EQ(names, std::vector<std::string>{"SPY"});
}

// A pair followed while Spy was off gets its file, its index line and its
// "Open spy" line with its first frame once Spy is on; what it sent before
// and still waited in the ring goes there too. A full table keeps sessions,
// so a pair opened before Spy was switched on may never be opened again.
TEST(SpyFiles, ConnectionOpenedWhileSpyWasOffGetsItsFileOnceSpyIsOn) {
    SpyFixture f;
    f.settings.Spy = false;
    f.iFrame(A, B, 0, 0, "before\r");
    EXPECT_FALSE(f.temp.exists("SPY/177072.TXT"));
    f.settings.Spy = true;
    f.iFrame(B, A, 1, 0, "answer\r");
    for (int i = 1; i < 10; ++i) f.iFrame(A, B, 0, i % 8, "after" + std::to_string(i) + "\r");
    f.iFrame("DK5QQ", "DB0AAA", 0, 0, "new pair\r");
    const std::vector<std::string> lines = f.trafficLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0Open spy 1\xB0\xB0\xB0" + A + "\xAE\xAF" + B + "\xB0\xB0\xB0");
    f.closeAll();
    // The headings name the frame that found Spy on; the texts follow in
    // sequence order, the first one included.
    std::string text = fileHeading(B, A) + followUp(B, A) + "before\r";
    for (int i = 1; i < 10; ++i) text += "after" + std::to_string(i) + "\r";
    EXPECT_EQ(f.file("SPY/177072.TXT"), text + "answer\r");
    const std::string id = std::to_string(connectionIdOf("DB0AAA", "DK5QQ"));
    const std::string other = "SPY/" + id + ".TXT";
    EXPECT_EQ(f.file(other), fileHeading("DK5QQ", "DB0AAA") + followUp("DK5QQ", "DB0AAA") + "new pair\r");
    EXPECT_EQ(f.file("SPY_IDX.HTM"),
              HtmlHead + "ID: 177072  <A HREF=SPY/177072.TXT>DL1ABC&lt;&gt;DB0XYZ</A> <br>\r\n" +
                  "ID:" + std::string(7 - id.size(), ' ') + id + "  <A HREF=" + other +
                  ">DK5QQ&lt;&gt;DB0AAA</A> <br>\r\n");
}

TEST(SpyFiles, SpyDirectoryThatCannotBeMadeSwitchesSpyOff) {
    SpyFixture f;
    std::filesystem::remove_all(f.temp.path());
    f.iFrame(A, B, 0, 0, "text\r");
    EXPECT_FALSE(f.settings.Spy);
    EXPECT_EQ(connectionId(*f.st, 1), 177072) << "the pair is followed without a file";
    EXPECT_EQ(f.st->openSpyCount, 1);
    EXPECT_TRUE(f.trafficLines().empty());
}

// "SPY" is made once a run; removed while the program runs, it is made
// again for the next new pair, whose first frame is in its file and counted.
TEST(SpyFiles, SpyDirectoryRemovedDuringTheRunIsMadeAgain) {
    SpyFixture f;
    f.iFrame(A, B, 0, 0, "first pair\r");
    f.closeAll();
    std::filesystem::remove_all(f.temp.file("SPY"));
    const std::string C = "DK5QQ", D = "DB0AAA";
    f.iFrame(C, D, 0, 0, "second pair\r");
    EXPECT_TRUE(f.settings.Spy);
    ASSERT_EQ(f.slot(1).firstSource, C);
    EXPECT_EQ(f.direction(1, 1).netFrames, 1);
    f.closeAll();
    EXPECT_EQ(f.file("SPY/" + std::to_string(connectionIdOf(D, C)) + ".TXT"),
              fileHeading(C, D) + followUp(C, D) + "second pair\r");
}

TEST(SpyFiles, NoFileHandleLeftEvictsTheLeastRecentlyActiveAndTriesAgain) {
    SpyFixture f;
    // Nine frames and an idle link: A's file is the one kept open.
    for (int i = 0; i < 9; ++i) f.iFrame(A, B, 0, i % 8, "A" + std::to_string(i) + "\r");
    flushSpyFiles(*f.st, f.env);
    ASSERT_GE(f.st->files.fd, 0);
    const std::string C = "DK5QQ", D = "DB0AAA";
    const std::string fileCD = "SPY/" + std::to_string(connectionIdOf(D, C)) + ".TXT";
    {
        NoFileHandles limit(f.st->files.fd + 1);
        f.iFrame(C, D, 0, 0, "C0\r");
    }
    EXPECT_EQ(f.file("SPY/177072.TXT"),
              fileHeading(A, B) + followUp(A, B) + "A0\rA1\rA2\rA3\rA4\rA5\rA6\rA7\rA8\r" + ClosingLine);
    EXPECT_TRUE(connectionSlotFree(*f.st, 1));
    EXPECT_EQ(f.slot(2).firstSource, C);
    EXPECT_EQ(f.st->openSpyCount, 1);
    f.closeAll();
    EXPECT_EQ(f.file(fileCD), fileHeading(C, D) + followUp(C, D) + "C0\r");
}

std::string lines(int first, int count) {
    std::string out;
    for (int i = first; i < first + count; ++i) out += "Zeile " + std::to_string(i) + "\r";
    return out;
}

// Text written out while its file cannot be opened waits in its buffer for
// the next write-out.
TEST(SpyFiles, TextWaitsWhileItsFileCannotBeOpened) {
    SpyFixture f;
    f.iFrame(A, B, 0, 0, "Zeile 0\r");
    {
        NoFileHandles limit;
        // Zeile 8 needs place 0 and writes Zeile 0..6 out; the link falls idle.
        for (int i = 1; i < 12; ++i) f.iFrame(A, B, 0, i % 8, "Zeile " + std::to_string(i) + "\r");
        flushSpyFiles(*f.st, f.env);
    }
    EXPECT_EQ(f.temp.read("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B));
    EXPECT_EQ(f.file("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B) + lines(0, 7));
    f.closeAll();
    EXPECT_EQ(f.file("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B) + lines(0, 12));
    EXPECT_EQ(f.st->files.droppedBytes, 0u);
}

// A body that finds the buffer full while the file cannot be opened is
// lost and counted; what waits in the buffer is kept.
TEST(SpyFiles, AFullBufferWhoseFileCannotBeOpenedLosesOnlyWhatDoesNotFit) {
    SpyFixture f;
    const auto body = [](int i) {
        std::string text = "Zeile " + std::to_string(i);
        text.resize(499, '.');
        return text + "\r";
    };
    f.iFrame(A, B, 0, 0, body(0));
    {
        NoFileHandles limit;
        // Body 8 writes out 0..6, body 15 writes out 7..13: 0..7 fill the
        // buffer (4000 of its 4096 bytes), 8..13 find no room.
        for (int i = 1; i < 16; ++i) f.iFrame(A, B, 0, i % 8, body(i));
    }
    EXPECT_EQ(f.st->files.droppedBytes, 6u * 500u);
    f.closeAll();
    std::string written;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 14, 15}) written += body(i);
    EXPECT_EQ(f.file("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B) + written);
}

// The data files the broadcast receiver keeps open give way first when no
// handle is left: a new pair's file is made without closing another
// connection, and the waiting text reaches its file.
TEST(SpyFiles, BroadcastDataFilesGiveWayBeforeAConnectionIsClosed) {
    SpyFixture f;
    f.iFrame(A, B, 0, 0, "Zeile 0\r");
    f.openDataFiles({0x101, 0x102, 0x103});
    const std::string C = "DK5QQ", D = "DB0AAA";
    {
        NoFileHandles limit;
        f.iFrame(C, D, 0, 0, "C0\r");
        for (int i = 1; i < 9; ++i) f.iFrame(A, B, 0, i % 8, "Zeile " + std::to_string(i) + "\r");
        flushSpyFiles(*f.st, f.env);
    }
    EXPECT_EQ(f.temp.read("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B) + lines(0, 7));
    EXPECT_EQ(f.slot(1).firstSource, A) << "no connection was closed";
    EXPECT_EQ(f.slot(2).firstSource, C);
    EXPECT_EQ(f.st->openSpyCount, 2);
    for (const BroadcastSlot& s : f.mail->slots) {
        EXPECT_EQ(s.dataFd, -1);
        EXPECT_NE(s.fileNumber, 0) << "the broadcast slots stay";
    }
    f.closeAll();
    EXPECT_EQ(f.file("SPY/" + std::to_string(connectionIdOf(D, C)) + ".TXT"),
              fileHeading(C, D) + followUp(C, D) + "C0\r");
}

TEST(SpyFiles, NoFileHandleAndNothingToEvictIgnoresTheFrame) {
    SpyFixture f;
    {
        NoFileHandles limit;
        f.iFrame(A, B, 0, 0, "lost\r");
    }
    EXPECT_TRUE(connectionSlotFree(*f.st, 1));
    EXPECT_EQ(f.st->openSpyCount, 0);
    // The next frame of the pair tries again.
    f.iFrame(A, B, 0, 1, "kept\r");
    f.closeAll();
    EXPECT_EQ(f.file("SPY/177072.TXT"), fileHeading(A, B) + followUp(A, B) + "kept\r");
}

}  // namespace
