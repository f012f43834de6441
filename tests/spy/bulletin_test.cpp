// Bulletins in followed sessions: both start-line forms arriving in pieces,
// the header handed to the mail store, capture names, the exit codes.
#include "spy/bulletin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "spy/connection_table.h"
#include "spy_fixture.h"

namespace {

using namespace spytest;

const std::string User = "DL1ABC";
const std::string Bbs = "DB0XYZ";
// 21.12.96 09:05 and the frame's own time, 21.12.1996 09:05:07, in seconds since 1970.
constexpr int32_t StartLineTime = 851159100;
constexpr int32_t ArrivalTime = 851159107;

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

std::size_t characters(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.size();
    return n;
}

// The user asks, the mailbox answers with the text cut into frames at the given offsets.
void readBulletin(SpyFixture& f, const std::string& text, const std::vector<std::size_t>& cuts) {
    f.iFrame(User, Bbs, 0, 0, "R 4711\r");
    std::size_t from = 0;
    int ns = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(text.size());
    for (std::size_t end : ends) {
        f.iFrame(Bbs, User, 1, ns, text.substr(from, end - from));
        ns = (ns + 1) % 8;
        from = end;
    }
}

std::vector<std::string> form1Bulletin() {
    std::vector<std::string> lines = {"", "Rundspruch Nr. 51", "*** Bulletin-ID: 4711DB0XYZ ***",
                                      "Hallo zusammen,", "die Bake ist wieder QRV."};
    lines[0] = form1("ALL @EU", "0");
    // The count announces exactly these five lines.
    lines[0] = form1("ALL @EU", std::to_string(characters(lines)));
    return lines;
}

TEST(BulletinStartLines, FormsAreWhereTheirFieldsAre) {
    const std::string one = form1("ALL @EU", "1234");
    EXPECT_EQ(one.substr(17, 3), "de:");
    EXPECT_EQ(one.substr(53, 4), "Byte");
    EXPECT_EQ(one.substr(27, 14), "21.12.96 09:05");
    EXPECT_EQ(one.substr(48, 4), "1234");
    const std::string two = form2("40");
    EXPECT_EQ(two[7], '>');
    EXPECT_EQ(two.substr(18, 14), "21.12.96 09:05");
    EXPECT_GT(two.find(" Bytes "), 40u);
    EXPECT_GT(two.find(" Lines "), 30u);
}

TEST(Bulletins, Form1SplitAcrossFramesIsCapturedAndHandedOver) {
    SpyFixture f;
    std::vector<std::string> lines = form1Bulletin();
    const std::string text = joined(lines, "\r") + "Nicht mehr dabei\r";
    // The start line is cut after "de:", the title in its middle.
    readBulletin(f, text, {20, 70, 120});
    f.closeAll();

    ASSERT_EQ(f.sink.stored.size(), 1u);
    const StoredBulletin& b = f.sink.stored[0];
    EXPECT_EQ(b.basePath, "$mspy$1");
    EXPECT_EQ(b.pathHead, "Vesk");
    EXPECT_EQ(b.data, joined(lines, "\r\n"));
    const FileHeaderInfo& h = b.header;
    EXPECT_EQ(h.title, "Rundspruch Nr. 51");
    EXPECT_EQ(h.bulletinId, "4711DB0XYZ");
    EXPECT_EQ(h.destination, "ALL");
    EXPECT_EQ(h.distribution, "EU   ");
    EXPECT_EQ(h.source, "DB0XYZ");
    EXPECT_EQ(h.uploader, User) << "the calls of the connection's first frame";
    EXPECT_EQ(h.downloader, Bbs);
    EXPECT_EQ(h.fileSize, static_cast<int32_t>(characters(lines)));
    EXPECT_EQ(h.bodyOffset, lines[0].size() + lines[1].size() + lines[2].size() + lines[3].size() + 8);
    EXPECT_EQ(h.createTime, StartLineTime);
    EXPECT_EQ(h.downloadTime, ArrivalTime);
    EXPECT_EQ(h.mailFileName, "");
    EXPECT_EQ(f.st->bulletinsStarted, 1);
    EXPECT_EQ(f.st->bulletinsMailed, 1);
    EXPECT_FALSE(f.temp.exists("$mspy$1.$DT"));
}

TEST(Bulletins, CrLfSplitBetweenFramesLeavesNoStrayLf) {
    SpyFixture f;
    std::vector<std::string> lines = form1Bulletin();
    const std::string text = joined(lines, "\r\n");
    // Cut right after the CR that ends the start line, and after the title's CR.
    const std::size_t afterStart = lines[0].size() + 1;
    const std::size_t afterTitle = afterStart + 1 + lines[1].size() + 1;
    readBulletin(f, text, {afterStart, afterTitle});
    f.closeAll();
    ASSERT_EQ(f.sink.stored.size(), 1u);
    EXPECT_EQ(f.sink.stored[0].data, joined(lines, "\r\n"));
    EXPECT_EQ(f.sink.stored[0].header.title, "Rundspruch Nr. 51");
    EXPECT_EQ(f.sink.stored[0].header.bulletinId, "4711DB0XYZ");
}

TEST(Bulletins, Form2HeaderLinesEndAtTheEmptyLine) {
    SpyFixture f;
    const std::string body = "0123456789012345678901234567890123456789";
    const std::vector<std::string> lines = {form2("40"), "Subj: Bake wieder QRV", "X-Info: weitergeleitet",
                                            "", body};
    readBulletin(f, joined(lines, "\r") + "danach\r", {10, 55, 80});
    f.closeAll();
    ASSERT_EQ(f.sink.stored.size(), 1u);
    const StoredBulletin& b = f.sink.stored[0];
    EXPECT_EQ(b.data, joined(lines, "\r\n"));
    const FileHeaderInfo& h = b.header;
    EXPECT_EQ(h.source, "DL1ABC ");
    EXPECT_EQ(h.destination, "ALL ");
    EXPECT_EQ(h.title, " Bake wieder QRV");
    EXPECT_EQ(h.bulletinId, "");
    EXPECT_EQ(h.distribution, "");
    EXPECT_EQ(h.fileSize, 40);
    EXPECT_EQ(h.bodyOffset, lines[0].size() + lines[1].size() + lines[2].size() + 2 * 4);
    EXPECT_EQ(h.createTime, StartLineTime);
    EXPECT_EQ(h.uploader, User);
    EXPECT_EQ(h.downloader, Bbs);
}

TEST(Bulletins, StartLineInsideARunningCaptureHandsTheFirstOneOver) {
    SpyFixture f;
    f.sink.answer = MailResult::NotStored;
    const std::vector<std::string> first = {form1("ALL @EU", "5000"), "Lang",
                                            "*** Bulletin-ID: 1234DB0XYZ ***", "erste Zeile"};
    const std::vector<std::string> second = {form2("4"), "Subj: kurz", "", "Ende"};
    readBulletin(f, joined(first, "\r") + joined(second, "\r"), {30, 100, 150});
    f.closeAll();
    ASSERT_EQ(f.sink.stored.size(), 2u);
    EXPECT_EQ(f.sink.stored[0].basePath, "$mspy$1");
    EXPECT_EQ(f.sink.stored[0].data, joined(first, "\r\n"));
    EXPECT_EQ(f.sink.stored[0].header.title, "Lang");
    EXPECT_EQ(f.sink.stored[0].header.fileSize, 5000);
    // Not stored: the first capture's file stays, the second takes the next number.
    EXPECT_EQ(f.sink.stored[1].basePath, "$mspy$2");
    EXPECT_EQ(f.sink.stored[1].data, joined(second, "\r\n"));
    EXPECT_EQ(f.sink.stored[1].header.title, " kurz");
    EXPECT_EQ(f.file("$mspy$1.$DT"), joined(first, "\r\n"));
    EXPECT_EQ(f.st->bulletinsStarted, 2);
    EXPECT_EQ(f.st->bulletinsMailed, 0);
}

TEST(Bulletins, FirstFreeCaptureNameIsTaken) {
    SpyFixture f;
    f.temp.write("$mspy$1.$DT", "left from before\r\n");
    const std::vector<std::string> lines = form1Bulletin();
    readBulletin(f, joined(lines, "\r"), {});
    f.closeAll();
    ASSERT_EQ(f.sink.stored.size(), 1u);
    EXPECT_EQ(f.sink.stored[0].basePath, "$mspy$2");
    EXPECT_EQ(f.file("$mspy$1.$DT"), "left from before\r\n");
}

TEST(Bulletins, CaptureNamesFreedByStoredBulletinsAreTakenAgain) {
    SpyFixture f;
    f.temp.write("$mspy$1.$DT", "left from before\r\n");
    f.temp.write("$mspy$2.$DT", "left from before\r\n");
    const std::string text = joined(form1Bulletin(), "\r") + "\r";
    f.iFrame(User, Bbs, 0, 0, "R 4711\r");
    f.sink.answers = {MailResult::NotStored};  // the first is kept: its file stays
    f.iFrame(Bbs, User, 1, 0, text);
    f.iFrame(Bbs, User, 1, 1, text);
    f.iFrame(Bbs, User, 1, 2, text);
    f.closeAll();
    std::vector<std::string> bases;
    for (const StoredBulletin& b : f.sink.stored) bases.push_back(b.basePath);
    EXPECT_EQ(bases, (std::vector<std::string>{"$mspy$3", "$mspy$4", "$mspy$4"}));
    EXPECT_TRUE(f.temp.exists("$mspy$3.$DT"));
    EXPECT_FALSE(f.temp.exists("$mspy$4.$DT"));
}

TEST(Bulletins, DuplicateIsNotCountedAsMailed) {
    SpyFixture f;
    f.sink.answer = MailResult::Duplicate;
    readBulletin(f, joined(form1Bulletin(), "\r"), {});
    f.closeAll();
    ASSERT_EQ(f.sink.stored.size(), 1u);
    EXPECT_EQ(f.st->bulletinsStarted, 1);
    EXPECT_EQ(f.st->bulletinsMailed, 0);
}

TEST(Bulletins, LinesLongerThan254GoInPieces) {
    SpyFixture f;
    BulletinState b;
    initBulletinState(b, User, Bbs);
    const std::string start = form1("ALL @EU", "9999");
    const std::string text = start + "\r" + std::string(300, 'x') + "\r";
    feedBulletinText(*f.st, f.env, b, ByteReader(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     f.now);
    EXPECT_TRUE(b.active);
    EXPECT_EQ(f.file("$mspy$1.$DT"),
              start + "\r\n" + std::string(254, 'x') + "\r\n" + std::string(46, 'x') + "\r\n");
    EXPECT_EQ(b.lineCount, 3);
    finishBulletin(*f.st, f.env, b);
    ASSERT_EQ(f.sink.stored.size(), 1u);
    EXPECT_FALSE(b.active);
}

TEST(Bulletins, LinesThatStartNoCapture) {
    const std::string bothFormsWithoutAt =
        padded("DL1ABC > ALL", 17) + "de:DB0XYZ 21.12.96 09:05       1234 Bytes 12 Lines x";
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"30 characters", std::string(17, ' ') + "de:" + std::string(10, ' ')},
        {"form 1 without \" @\", though it would pass for form 2", bothFormsWithoutAt},
        {"a byte count of 0", form1("ALL @EU", "0")},
        {"no byte count", form1("ALL @EU", "")},
        {"a byte count beyond 32 bits", form1("ALL @EU", "99999999999")},
        {"form 2 with \" Bytes \" too early",
         "DL1ABC > ALL 21.12.96 3 Lines 4 Bytes " + std::string(30, '.')},
        {"form 2 without \" Lines \"", padded("DL1ABC > ALL", 18) + "21.12.96 09:05 3 Linien 40 Bytes #7"},
    };
    ASSERT_NE(bothFormsWithoutAt.find(" Bytes "), std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpyFixture f;
        BulletinState b;
        initBulletinState(b, User, Bbs);
        handleBulletinLine(*f.st, f.env, b, c.line, f.now);
        EXPECT_FALSE(b.active);
        EXPECT_EQ(f.st->bulletinsStarted, 0);
        EXPECT_FALSE(f.temp.exists("$mspy$1.$DT"));
    }
}

TEST(Bulletins, MailSpyOffCapturesNothingButTheSpyFileGetsTheText) {
    SpyFixture f;
    f.settings.MailSpy = false;
    const std::string text = joined(form1Bulletin(), "\r");
    readBulletin(f, text, {});
    f.closeAll();
    EXPECT_TRUE(f.sink.stored.empty());
    EXPECT_EQ(f.st->bulletinsStarted, 0);
    EXPECT_EQ(f.file("SPY/177072.TXT"), fileHeading(User, Bbs) + followUp(User, Bbs) + "R 4711\r" + text);
}

TEST(BulletinExits, NoHandleForTheCaptureNameEndsWith41) {
    SpyFixture f;
    BulletinState b;
    initBulletinState(b, User, Bbs);
    try {
        NoFileHandles limit;
        handleBulletinLine(*f.st, f.env, b, form1("ALL @EU", "100"), f.now);
        ADD_FAILURE() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 41);
        EXPECT_EQ(e.reason.view().substr(0, 13), "$mspy$1.$DT: ");
    }
    EXPECT_FALSE(b.active);
    EXPECT_EQ(f.st->bulletinsStarted, 0);
}

TEST(BulletinExits, NoHandleForALineEndsWith11) {
    SpyFixture f;
    BulletinState b;
    initBulletinState(b, User, Bbs);
    handleBulletinLine(*f.st, f.env, b, form1("ALL @EU", "100"), f.now);
    ASSERT_TRUE(b.active);
    try {
        NoFileHandles limit;
        handleBulletinLine(*f.st, f.env, b, "Titel", f.now);
        ADD_FAILURE() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 11);
        EXPECT_EQ(e.reason.view().substr(0, 13), "$mspy$1.$DT: ");
    }
}

// The broadcast receiver's data files kept open give way before a capture
// ends the program; the exit comes once no handle is left even then.
TEST(BulletinExits, DataFilesGiveWayBeforeTheExitCodes) {
    SpyFixture f;
    f.openDataFiles({0x101});
    BulletinState b;
    initBulletinState(b, User, Bbs);
    const std::string start = form1("ALL @EU", "100");
    {
        NoFileHandles limit;
        handleBulletinLine(*f.st, f.env, b, start, f.now);
        ASSERT_TRUE(b.active) << "the capture name was taken with the data file's handle";
        EXPECT_EQ(f.mail->slots[0].dataFd, -1);
        handleBulletinLine(*f.st, f.env, b, "Titel", f.now);
        const int last = ::dup(0);
        try {
            handleBulletinLine(*f.st, f.env, b, "*** Bulletin-ID: 4711DB0XYZ ***", f.now);
            ADD_FAILURE() << "no exit";
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.code, 11);
        }
        ::close(last);
    }
    EXPECT_EQ(f.temp.read("$mspy$1.$DT"), start + "\r\nTitel\r\n");
}

TEST(BulletinExits, CaptureFileThatCannotBeMadeEndsWith2) {
    SpyFixture f;
    BulletinState b;
    initBulletinState(b, User, Bbs);
    std::filesystem::remove_all(f.temp.path());
    try {
        handleBulletinLine(*f.st, f.env, b, form2("40"), f.now);
        ADD_FAILURE() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.reason.view().substr(0, 13), "$mspy$1.$DT: ");
    }
    EXPECT_FALSE(b.active);
}

TEST(BulletinExits, ClosingAllGoesOnAfterAnExitAndRaisesTheFirst) {
    SpyFixture f;
    f.settings.Spy = false;
    // Slot 1: a start line still held in the ring. Slot 2: a capture running,
    // its start line written out when the ring came round, more text held.
    f.iFrame(User, Bbs, 0, 0, form1("ALL @EU", "100") + "\r");
    for (int i = 0; i < 9; ++i)
        f.iFrame("DK5QQ", "DB0AAA", 0, i % 8, i == 0 ? form1("ALL @EU", "5000") + "\r" : "Zeile\r");
    ASSERT_TRUE(f.slot(2).bulletin.active);
    const int drawsBefore = f.status.draws;
    // The undefined-behaviour sanitizer checks the type of a virtual call
    // once per type, and needs a file handle to do so: let it check the
    // hand-over before no handle is left.
    FileHeaderInfo none;
    static_cast<BulletinSink&>(f.sink).storeBulletin("$none$", "Vesk", none);
    f.sink.stored.clear();
    try {
        NoFileHandles limit;
        f.closeAll();
        ADD_FAILURE() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 41) << "the first code met: slot 1 could not take a capture name";
    }
    EXPECT_TRUE(connectionSlotFree(*f.st, 1));
    EXPECT_TRUE(connectionSlotFree(*f.st, 2));
    EXPECT_EQ(f.st->openSpyCount, 0);
    EXPECT_GT(f.status.draws, drawsBefore);
    ASSERT_EQ(f.sink.stored.size(), 1u) << "slot 2's capture was handed over all the same";
    EXPECT_EQ(f.sink.stored[0].header.fileSize, 5000);
}

}  // namespace
