// Mail files and indexes, byte for byte, and the names they are stored
// under.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "mail/bid_log.h"
#include "mail_fixture.h"

namespace {

const std::string Title = "Relais DB0ABC wieder QRV";
const std::string Body = "Hallo,\r\nder Umsetzer ist wieder in Betrieb.\r\n73 de DL1ABC\r\n";

// A bulletin as a broadcast file's header describes it.
FileHeaderInfo broadcastHeader() {
    FileHeaderInfo h;
    h.fileNumber = 0x12A;
    h.fileSize = 1234;
    h.title = Title;
    h.keywords = "RELAIS";
    h.destination = "ALL";
    h.distribution = "WW";
    h.source = "DL1ABC";
    h.bulletinId = "12345DB0ABC";
    h.uploader = "DB0ABC";
    h.createTime = 847536307;  // Sat, 9 Nov 1996 10:45:07
    return h;
}

struct MailWriter : ::testing::Test {
    MailStore m;

    // Puts a data file of some lines before the body and stores it.
    MailResult store(FileHeaderInfo& h, const std::string& base = "$mspy$1",
                     const std::string& pathHead = "Vesk", const std::string& body = Body) {
        const std::string before = "lines before the body\r\n";
        m.temp.write(base + ".$DT", before + body);
        h.bodyOffset = static_cast<uint16_t>(before.size());
        return writeMail(*m.st, m.env(), base, pathHead, h);
    }
};

TEST_F(MailWriter, ABulletinWithIdGivesTheMailAndTheThreeIndexes) {
    FileHeaderInfo h = broadcastHeader();
    ASSERT_EQ(::mkdir(m.temp.file("BBS").c_str(), 0755), 0);
    ASSERT_EQ(store(h, "BBS/0000012A", "DB0ABC-15"), MailResult::Stored);
    EXPECT_EQ(m.read("BBS/ALL/12345DB1.Txt"),
              "Subject: Relais DB0ABC wieder QRV\r\n"
              "From: DL1ABC\r\n"
              "Path: DB0ABC-15!!DB0ABC!...!DL1ABC\r\n"
              "Newsgroup: ampr.bbs.all\r\n"
              "Distribution: WW\r\n"
              "Message-ID: <12345DB0ABC@veskterm.invalid>\r\n"
              "Date: Sat, 9 Nov 1996 10:45:07 \r\n"
              "Keywords: RELAIS\r\n"
              "X-Length: 1234 Bytes \r\n"
              "X-BBS-BID: 12345DB0ABC\r\n"
              "X-BBS-BC-FID: 298@DB0ABC\r\n"
              "X-BBS-BC-Filetype: 0\r\n"
              "X-RX-Program: Vesk/Dos/KISS 9.11.96 960726\r\n"
              "\r\n" +
                  Body);
    EXPECT_EQ(m.read("BBS/MAIL_IDX.HTM"),
              "<HTML><head><title>Meta Index Mail</title></head><BODY><p>\r\n"
              "*** <A HREF=\"ALL/INDEX.HTM\">ALL</A>  \r\n"
              "*** <A HREF=\"19961221.htm\">21.12.1996</A>  \r\n");
    EXPECT_EQ(m.read("BBS/ALL/INDEX.HTM"),
              "<HTML><head><title>Mail-Index Rubrik ALL </title></head><BODY><h1>Mail-Index Rubrik ALL</h1>"
              "<A HREF=\"../MAIL_IDX.HTM\">Rubriken</A><p><pre>\r\n"
              "<A HREF=\"../ALL/INDEX.HTM\">ALL     </A> DL1ABC   <A HREF=\"12345DB1.Txt\">"
              "Relais DB0ABC wieder QRV           </A>  @WW        1234 Byte   $12345DB0ABC<br>\r\n");
    EXPECT_EQ(m.read("BBS/19961221.htm"),
              "<HTML><head><title>Mail-Index f&uuml;r 21.12.1996</title></head><BODY>"
              "<h1>Mail-Index f&uuml;r 21.12.1996</h1><A HREF=\"MAIL_IDX.HTM\">Rubriken</A><pre>\r\n"
              "<A HREF=\"ALL/INDEX.HTM\">ALL     </A> DL1ABC   <A HREF=\"ALL/12345DB1.Txt\">"
              "Relais DB0ABC wieder QRV           </A>  @WW        1234 Byte   $12345DB0ABC<br>\r\n");
    EXPECT_EQ(h.mailFileName, "12345DB1.Txt");
    EXPECT_EQ(h.mailSequence, 1);
    // The ID is logged upper-cased; data file and temporary file are gone.
    EXPECT_EQ(m.read("BBS/BID.MON"), std::string("\x0B"
                                                 "12345DB0ABC",
                                                 12) +
                                         std::string(14, '\0'));
    EXPECT_FALSE(m.exists("BBS/0000012A.$DT"));
    EXPECT_FALSE(m.exists("BBS/0000012A.$$$"));
    EXPECT_EQ(m.status.draws, 1);
}

TEST_F(MailWriter, TextIndexesListTheSameMail) {
    m.settings.IdxHTML = false;
    FileHeaderInfo h = broadcastHeader();
    ASSERT_EQ(store(h), MailResult::Stored);
    EXPECT_EQ(m.read("BBS/MAIL_IDX.TXT"),
              "*** ALL ... ALL/INDEX.TXT\r\n"
              "*** 21.12.1996 ... 19961221.Txt\r\n");
    const std::string entry =
        "ALL         1   1234 Relais DB0ABC wieder QRV  <DL1ABC  @WW   ID:0000012A $12345DB0ABC file:";
    EXPECT_EQ(m.read("BBS/ALL/INDEX.TXT"), entry + "12345DB1.Txt\r\n");
    EXPECT_EQ(m.read("BBS/19961221.Txt"), entry + "ALL/12345DB1.Txt\r\n");
    EXPECT_FALSE(m.exists("BBS/MAIL_IDX.HTM"));
}

TEST_F(MailWriter, LaterMailsAppendEntriesAndANewDayGetsItsIndex) {
    FileHeaderInfo first = broadcastHeader();
    ASSERT_EQ(store(first), MailResult::Stored);
    FileHeaderInfo second = broadcastHeader();
    second.bulletinId = "2222DB0ABC";
    second.title = "Zweite";
    ASSERT_EQ(store(second), MailResult::Stored);
    const std::string category = m.read("BBS/ALL/INDEX.HTM");
    EXPECT_EQ(category.find("<HTML>"), category.rfind("<HTML>"));  // one head
    EXPECT_NE(category.find("<A HREF=\"2222DB01.Txt\">Zweite"), std::string::npos);

    m.now.day = 22;
    FileHeaderInfo third = broadcastHeader();
    third.bulletinId = "3333DB0ABC";
    ASSERT_EQ(store(third), MailResult::Stored);
    EXPECT_TRUE(m.exists("BBS/19961222.htm"));
    EXPECT_EQ(m.read("BBS/MAIL_IDX.HTM"),
              "<HTML><head><title>Meta Index Mail</title></head><BODY><p>\r\n"
              "*** <A HREF=\"ALL/INDEX.HTM\">ALL</A>  \r\n"
              "*** <A HREF=\"19961221.htm\">21.12.1996</A>  \r\n"
              "*** <A HREF=\"19961222.htm\">22.12.1996</A>  \r\n");
}

TEST_F(MailWriter, WithoutIdTheMailIsAddressedToItsDestinationAndNumbered) {
    FileHeaderInfo h;
    h.title = "Test";
    h.source = "DL1ABC";
    h.destination = "Dl1xyz";
    h.keywords = "   ";
    h.fileSize = 60;
    const std::string expected =
        "Subject: Test\r\n"
        "From: DL1ABC\r\n"
        "To: dl1xyz\r\n"
        "Date: Thu, 1 Jan 1970  0:00:00 \r\n"
        "X-Length: 60 Bytes \r\n"
        "X-RX-Program: Vesk/Dos/KISS 9.11.96 960726\r\n"
        "\r\n" +
        Body;
    for (const char* name : {"BBS/DL1XYZ/1.Txt", "BBS/DL1XYZ/2.Txt"}) {
        FileHeaderInfo copy = h;
        ASSERT_EQ(store(copy), MailResult::Stored);
        EXPECT_EQ(m.read(name), expected) << name;
    }
    EXPECT_EQ(m.read("BBS/BID.MON"), "");  // nothing to log
}

TEST_F(MailWriter, EveryOptionalLineWhenItsFieldIsSet) {
    FileHeaderInfo h = broadcastHeader();
    h.downloader = " DL2XY";
    h.lastModifiedTime = 847536000;
    h.uploadTime = 847530000;
    h.downloadTime = 847540000;
    h.expireTime = 848000000;
    h.downloadCount = 3;
    h.messageType = 'B';
    h.fileType = 14;
    ASSERT_EQ(store(h), MailResult::Stored);
    const std::string mail = m.read("BBS/ALL/12345DB1.Txt");
    EXPECT_EQ(mail.substr(0, mail.find("\r\n\r\n") + 4),
              "Subject: Relais DB0ABC wieder QRV\r\n"
              "From: DL1ABC\r\n"
              "Path: Vesk!DL2XY!DB0ABC!...!DL1ABC\r\n"
              "Newsgroup: ampr.bbs.all\r\n"
              "Distribution: WW\r\n"
              "Message-ID: <12345DB0ABC@veskterm.invalid>\r\n"
              "Date: Sat, 9 Nov 1996 10:45:07 \r\n"
              "Keywords: RELAIS\r\n"
              "X-Length: 1234 Bytes \r\n"
              "X-Last-Mod: Sat, 9 Nov 1996 10:40:00 \r\n"
              "X-Uploadt.: Sat, 9 Nov 1996  9:00:00 \r\n"
              "X-Download: Sat, 9 Nov 1996 11:46:40 \r\n"
              "X-Lifetime: Thu, 14 Nov 1996 19:33:20 \r\n"
              "X-Downloadcount: 3\r\n"
              "X-BBS-Msg-Type: B\r\n"
              "X-BBS-BID: 12345DB0ABC\r\n"
              "X-BBS-BC-FID: 298@DB0ABC\r\n"
              "X-BBS-BC-Filetype: 14\r\n"
              "X-RX-Program: Vesk/Dos/KISS 9.11.96 960726\r\n"
              "\r\n");

    // Times of 0 or below and a message type of a blank leave their lines out.
    FileHeaderInfo quiet = broadcastHeader();
    quiet.bulletinId = "QUIET";
    quiet.lastModifiedTime = -5;
    quiet.messageType = ' ';
    quiet.fileNumber = 0;
    quiet.uploader.clear();
    ASSERT_EQ(store(quiet), MailResult::Stored);
    const std::string q = m.read("BBS/ALL/QUIET1.Txt");
    for (const char* absent : {"X-Last-Mod", "X-BBS-Msg-Type", "X-BBS-BC-", "Path: "})
        EXPECT_EQ(q.find(absent), std::string::npos) << absent;
}

TEST_F(MailWriter, OverlongValuesAreShortenedAndEveryLineKeepsItsEnd) {
    FileHeaderInfo h = broadcastHeader();
    h.title = std::string(255, 't');
    m.settings.MailDomain = std::string(250, 'd');
    ASSERT_EQ(store(h), MailResult::Stored);
    const std::string mail = m.read("BBS/ALL/12345DB1.Txt");
    EXPECT_EQ(mail.substr(0, 9 + 244 + 2 + 14), "Subject: " + std::string(244, 't') + "\r\nFrom: DL1ABC\r\n");
    const std::size_t id = mail.find("Message-ID: <12345DB0ABC@ddd");
    ASSERT_NE(id, std::string::npos);
    EXPECT_EQ(mail.find("\r\n", id), id + 253);
    EXPECT_EQ(mail.substr(id + 253, 9), "\r\nDate: S");
}

TEST_F(MailWriter, ControlCharactersInReceivedTextsBecomeBlanks) {
    FileHeaderInfo h = broadcastHeader();
    h.title = "Hallo\r\nX-Forged: 1";
    h.source = "DL1ABC\n";
    h.bulletinId =
        "BID\x1B"
        "1";
    ASSERT_EQ(store(h), MailResult::Stored);
    const std::string mail = m.read("BBS/ALL/BID_11.Txt");
    EXPECT_EQ(mail.substr(0, mail.find("Newsgroup")),
              "Subject: Hallo  X-Forged: 1\r\nFrom: DL1ABC \r\nPath: Vesk!!DB0ABC!...!DL1ABC\r\n");
    EXPECT_NE(mail.find("\r\nX-BBS-BID: BID 1\r\n"), std::string::npos);
}

TEST_F(MailWriter, NamesComeFromTheIdWithPlusAsXAndStayEightCharacters) {
    FileHeaderInfo plus = broadcastHeader();
    plus.bulletinId = "AB+CD";
    ASSERT_EQ(store(plus), MailResult::Stored);
    EXPECT_TRUE(m.exists("BBS/ALL/ABXCD1.Txt"));
    EXPECT_NE(m.read("BBS/ALL/ABXCD1.Txt").find("\r\nX-BBS-BID: AB+CD\r\n"), std::string::npos);

    // Ten bulletins whose IDs share their first seven characters.
    for (int i = 1; i <= 10; ++i) {
        FileHeaderInfo h = broadcastHeader();
        h.bulletinId = "ABCDEFG_" + std::to_string(i);
        ASSERT_EQ(store(h), MailResult::Stored) << i;
    }
    std::vector<std::string> expected = {"BBS/ALL/ABCDEF10.Txt"};
    for (int i = 1; i <= 9; ++i) expected.push_back("BBS/ALL/ABCDEFG" + std::to_string(i) + ".Txt");
    expected.push_back("BBS/ALL/ABXCD1.Txt");
    EXPECT_EQ(m.mails("ALL"), expected);

    EXPECT_EQ(mailFileNameFor("ABCDEFGHIJ", 100), "ABCDE100.Txt");
    EXPECT_EQ(mailFileNameFor("ABC", 100), "ABC100.Txt");
    EXPECT_EQ(mailFileNameFor("", 500), "500.Txt");
}

TEST_F(MailWriter, AnIdSeenBeforeInAnyLetterCaseIsADuplicate) {
    FileHeaderInfo h = broadcastHeader();
    ASSERT_EQ(store(h), MailResult::Stored);
    const std::string index = m.read("BBS/ALL/INDEX.HTM");
    FileHeaderInfo again = broadcastHeader();
    again.bulletinId = "12345db0abc";
    m.temp.write("$mspy$2.$WR", "state");
    EXPECT_EQ(store(again, "$mspy$2"), MailResult::Duplicate);
    EXPECT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/12345DB1.Txt"});
    EXPECT_EQ(m.read("BBS/ALL/INDEX.HTM"), index);
    EXPECT_FALSE(m.exists("$mspy$2.$DT"));
    EXPECT_FALSE(m.exists("$mspy$2.$WR"));
    EXPECT_EQ(m.status.draws, 1);
    // The first one keeps its ID as received.
    EXPECT_NE(m.read("BBS/ALL/12345DB1.Txt").find("X-BBS-BID: 12345DB0ABC"), std::string::npos);
}

// An ID that is empty without its blanks is no ID: two different bulletins
// with one are both stored, addressed with "To: ", and nothing is logged.
TEST_F(MailWriter, BulletinsWithBlankIdsAreNeverDuplicates) {
    for (const char* id : {"", " ", "   ", "    ", "          "}) {
        for (const char* title : {"Erstes Bulletin", "Zweites Bulletin"}) {
            const std::string what = "'" + std::string(id) + "' " + title;
            FileHeaderInfo h = broadcastHeader();
            h.bulletinId = id;
            h.title = title;
            ASSERT_EQ(store(h), MailResult::Stored) << what;
            const std::string mail = m.read("BBS/ALL/" + std::string(h.mailFileName.view()));
            EXPECT_EQ(mail.rfind("Subject: " + std::string(title) + "\r\n", 0), 0u) << what;
            EXPECT_NE(mail.find("\r\nTo: all\r\n"), std::string::npos) << what;
            EXPECT_EQ(mail.find("Message-ID: "), std::string::npos) << what;
            EXPECT_EQ(mail.find("X-BBS-BID:"), std::string::npos) << what;
        }
    }
    EXPECT_EQ(m.mails("ALL").size(), 10u);
    EXPECT_EQ(m.read("BBS/BID.MON"), "");
}

TEST_F(MailWriter, WhenAllNamesAreTakenNothingIsStoredAndTheDataStay) {
    ASSERT_EQ(::mkdir(m.temp.file("BBS").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m.temp.file("BBS/ALL").c_str(), 0755), 0);
    for (int i = 1; i <= 500; ++i) m.temp.write("BBS/ALL/X" + std::to_string(i) + ".Txt", "taken");
    FileHeaderInfo h = broadcastHeader();
    h.bulletinId = "X";
    m.temp.write("$mspy$3.$WR", "state");
    EXPECT_EQ(store(h, "$mspy$3"), MailResult::NotStored);
    EXPECT_TRUE(h.mailFileName.empty());
    EXPECT_TRUE(m.exists("$mspy$3.$DT"));
    EXPECT_TRUE(m.exists("$mspy$3.$WR"));
    EXPECT_FALSE(m.exists("$mspy$3.$$$"));
    EXPECT_FALSE(m.exists("BBS/ALL/INDEX.HTM"));
    EXPECT_FALSE(m.exists("BBS/MAIL_IDX.HTM"));
    EXPECT_EQ(m.read("BBS/BID.MON"), "");
    EXPECT_EQ(m.status.draws, 0);
}

// A bulletin without an ID is named by its number alone, so a busy category
// does not run out of names after 500 of them (each further one would be
// lost and leave its capture file behind, until the bulletin capture finds
// no name for its files and ends the program).
TEST_F(MailWriter, ABulletinWithoutAnIdFindsANameAfterThe500th) {
    ASSERT_EQ(::mkdir(m.temp.file("BBS").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m.temp.file("BBS/ALL").c_str(), 0755), 0);
    for (int i = 1; i <= 500; ++i) m.temp.write("BBS/ALL/" + std::to_string(i) + ".Txt", "taken");
    FileHeaderInfo h = broadcastHeader();
    h.bulletinId = "";
    ASSERT_EQ(store(h), MailResult::Stored);
    EXPECT_EQ(h.mailFileName.view(), "501.Txt");
    EXPECT_NE(m.read("BBS/ALL/501.Txt").find("\r\nTo: all\r\n"), std::string::npos);
    EXPECT_EQ(mailFileNameFor("", 99'999'999), "99999999.Txt");
}

// The search for a free name goes on where it ended for the same category
// and ID beginning; names deleted by hand are found again a minute later.
TEST_F(MailWriter, NameSearchResumesAndLooksAgainAfterAMinute) {
    FileHeaderInfo h = broadcastHeader();
    h.bulletinId = "   ";
    const auto storeAs = [&](const char* expected) {
        FileHeaderInfo copy = h;
        ASSERT_EQ(store(copy), MailResult::Stored) << expected;
        EXPECT_EQ(copy.mailFileName.view(), std::string_view(expected));
    };
    storeAs("___1.Txt");
    storeAs("___2.Txt");
    ASSERT_TRUE(std::filesystem::remove(m.temp.file("BBS/ALL/___1.Txt")));
    storeAs("___3.Txt");
    m.now.minute += 1;
    storeAs("___1.Txt");
    storeAs("___4.Txt");

    // All 500 taken: nothing stored, and the store looks again a minute later.
    for (int i = 5; i <= 500; ++i) m.temp.write("BBS/ALL/___" + std::to_string(i) + ".Txt", "taken");
    FileHeaderInfo full = h;
    EXPECT_EQ(store(full), MailResult::NotStored);
    ASSERT_TRUE(std::filesystem::remove(m.temp.file("BBS/ALL/___250.Txt")));
    m.now.minute += 1;
    storeAs("___250.Txt");
}

TEST_F(MailWriter, FoldersDeletedWhileRunningAreMadeAgain) {
    FileHeaderInfo first = broadcastHeader();
    ASSERT_EQ(store(first), MailResult::Stored);
    std::filesystem::remove_all(m.temp.file("BBS"));
    FileHeaderInfo second = broadcastHeader();
    second.bulletinId = "12346DB0ABC";
    ASSERT_EQ(store(second), MailResult::Stored);
    EXPECT_TRUE(m.exists("BBS/ALL/12346DB1.Txt"));
}

// An index that cannot be written loses its entry, is named once, and a
// new index that cannot get its meta line goes again, so that the next mail
// makes it anew with its head and its line in the meta index.
TEST_F(MailWriter, IndexErrorsAreNamedAndANewIndexWithoutItsMetaLineGoesAgain) {
    std::filesystem::create_directories(m.temp.file("BBS/MAIL_IDX.HTM"));
    FileHeaderInfo first = broadcastHeader();
    ASSERT_EQ(store(first), MailResult::Stored);
    EXPECT_TRUE(m.exists("BBS/ALL/12345DB1.Txt"));
    EXPECT_FALSE(m.exists("BBS/ALL/INDEX.HTM"));
    EXPECT_FALSE(m.exists("BBS/19961221.htm"));
    FileHeaderInfo second = broadcastHeader();
    second.bulletinId = "2222DB0ABC";
    ASSERT_EQ(store(second), MailResult::Stored);
    EXPECT_EQ(m.lines(),
              std::vector<std::string>{"Fehler beim Schreiben von BBS/MAIL_IDX.HTM: Is a directory"});
    EXPECT_EQ(m.faults.count, 4u);

    std::filesystem::remove(m.temp.file("BBS/MAIL_IDX.HTM"));
    FileHeaderInfo third = broadcastHeader();
    third.bulletinId = "3333DB0ABC";
    ASSERT_EQ(store(third), MailResult::Stored);
    EXPECT_EQ(m.read("BBS/MAIL_IDX.HTM"),
              "<HTML><head><title>Meta Index Mail</title></head><BODY><p>\r\n"
              "*** <A HREF=\"ALL/INDEX.HTM\">ALL</A>  \r\n"
              "*** <A HREF=\"19961221.htm\">21.12.1996</A>  \r\n");
    const std::string category = m.read("BBS/ALL/INDEX.HTM");
    EXPECT_EQ(category.rfind("<HTML><head><title>Mail-Index Rubrik ALL </title>", 0), 0u) << category;
    EXPECT_NE(category.find("3333DB01.Txt"), std::string::npos) << category;
    EXPECT_EQ(m.faults.count, 4u);
}

TEST_F(MailWriter, NamesFromTheAirStayInsideBBSAndAddNoMarkup) {
    struct Case {
        const char* destination;
        const char* category;
    };
    const Case cases[] = {{"../x", "___X"}, {"a/b", "A_B"}, {".hidden", "_HIDDEN"},   {"", "_"},
                          {"al l", "ALL"},  {"..", "__"},   {"M\x81nchen", "M_NCHEN"}};
    int n = 0;
    for (const Case& c : cases) {
        FileHeaderInfo h = broadcastHeader();
        h.destination = c.destination;
        h.bulletinId = "\"><b>" + std::to_string(++n);
        h.title = "<script>alert(1)</script>";
        h.source = "<i>DL1";
        h.distribution = "\"x";
        ASSERT_EQ(store(h), MailResult::Stored) << c.destination;
        EXPECT_EQ(h.destination, c.category) << c.destination;
        EXPECT_EQ(m.mails(c.category).size(), 1u) << c.destination;
    }
    for (const std::string& f : m.files()) {
        if (f.rfind("$mspy$", 0) == 0) continue;
        EXPECT_EQ(f.rfind("BBS/", 0), 0u) << f;
        EXPECT_EQ(f.find("/."), std::string::npos) << f;
        if (f.find(".HTM") == std::string::npos && f.find(".htm") == std::string::npos) continue;
        const std::string page = m.read(f);
        for (const char* injected : {"<b>", "<script", "<i>", "\"><"})
            EXPECT_EQ(page.find(injected), std::string::npos) << f << ": " << injected;
    }
    EXPECT_NE(m.read("BBS/___X/INDEX.HTM").find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(m.mails("___X"), std::vector<std::string>{"BBS/___X/___b_11.Txt"});
}

}  // namespace
