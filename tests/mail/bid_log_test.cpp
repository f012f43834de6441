// The bulletin-ID log: records on disk, look-ups across runs, the 24
// characters a record holds, torn records, and a log larger than its table.
#include "mail/bid_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "mail_fixture.h"

namespace {

std::string record(const std::string& id) {
    std::string r(26, '\0');
    r[0] = static_cast<char>(id.size());
    r.replace(1, id.size(), id);
    return r;
}

struct BidLogTest : ::testing::Test {
    MailStore m;
    BidLog& log() { return m.st->bidLog; }
    bool known(const std::string& id) { return bidKnown(log(), m.dir, id); }
    void remember(const std::string& id, bool checkFirst = false) {
        bidRemember(log(), m.dir, id, checkFirst);
    }
    void nextRun() {
        closeBidLog(*m.st, m.env());
        m.restart();
    }
};

TEST_F(BidLogTest, IsCreatedOnFirstUseAndRemembersAcrossRuns) {
    EXPECT_FALSE(known("12345DB0ABC"));
    EXPECT_TRUE(m.exists("BBS/BID.MON"));
    remember("12345DB0ABC");
    remember("ABC");
    EXPECT_EQ(m.read("BBS/BID.MON"), record("12345DB0ABC") + record("ABC"));
    nextRun();
    EXPECT_TRUE(known("12345DB0ABC"));
    EXPECT_TRUE(known("ABC"));
    EXPECT_FALSE(known("ABD"));
}

TEST_F(BidLogTest, LookUpsCompareExactly) {
    remember("ABC");
    remember("  A");
    EXPECT_FALSE(known("ABC "));
    EXPECT_FALSE(known("abc"));
    EXPECT_FALSE(known("AB"));
    EXPECT_FALSE(known("A"));
    EXPECT_TRUE(known("  A"));
    // Records on disk that another run wrote are compared the same way.
    nextRun();
    EXPECT_FALSE(known("ABC "));
    EXPECT_TRUE(known("ABC"));
}

TEST_F(BidLogTest, ARecordHoldsTwentyFourCharactersAndLongerIdsMatchByThem) {
    const std::string id24(24, 'X');
    const std::string id30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    remember(id24);
    remember(id30);
    EXPECT_EQ(m.read("BBS/BID.MON"), record(id24) + record(id30.substr(0, 24)));
    nextRun();
    EXPECT_TRUE(known(id24));
    EXPECT_TRUE(known(id30));
    EXPECT_TRUE(known(id30.substr(0, 24)));
    EXPECT_FALSE(known(id24.substr(0, 23)));
}

TEST_F(BidLogTest, EmptyAndBlankIdsAreNeverKeptNorFoundAndCheckFirstKeepsOne) {
    remember("");
    remember("    ");
    EXPECT_EQ(m.read("BBS/BID.MON"), "");
    remember("ONCE", true);
    remember("ONCE", true);
    EXPECT_EQ(m.read("BBS/BID.MON"), record("ONCE"));
    // Not even a record of blanks that is in the file already is found.
    nextRun();
    m.temp.write("BBS/BID.MON", record("ONCE") + record("    "));
    EXPECT_FALSE(known("    "));
    EXPECT_TRUE(known("ONCE"));
}

TEST_F(BidLogTest, ATornLastRecordIsOverwrittenNotShiftingTheNext) {
    ASSERT_EQ(::mkdir(m.temp.file("BBS").c_str(), 0755), 0);
    m.temp.write("BBS/BID.MON", record("FIRST") + record("SECOND") + std::string("\x05THI", 4));
    EXPECT_FALSE(known("THI"));
    remember("THIRD");
    EXPECT_EQ(m.read("BBS/BID.MON"), record("FIRST") + record("SECOND") + record("THIRD"));
    nextRun();
    for (const char* id : {"FIRST", "SECOND", "THIRD"}) EXPECT_TRUE(known(id)) << id;
}

TEST_F(BidLogTest, BeyondTheTableTheRecordsAreScanned) {
    ASSERT_EQ(::mkdir(m.temp.file("BBS").c_str(), 0755), 0);
    const int total = BidHashMaxRecords + 40;
    std::string file;
    file.reserve(static_cast<std::size_t>(total) * 26);
    for (int i = 0; i < total; ++i) file += record("ID" + std::to_string(i));
    m.temp.write("BBS/BID.MON", file);
    EXPECT_TRUE(known("ID0"));
    EXPECT_TRUE(known("ID" + std::to_string(BidHashMaxRecords - 1)));
    EXPECT_TRUE(known("ID" + std::to_string(BidHashMaxRecords + 5)));
    EXPECT_TRUE(known("ID" + std::to_string(total - 1)));
    EXPECT_FALSE(known("ID" + std::to_string(total)));
    remember("NEWEST");
    EXPECT_TRUE(known("NEWEST"));
    EXPECT_EQ(m.read("BBS/BID.MON").size(), file.size() + 26);
}

TEST_F(BidLogTest, ALogThatCannotBeOpenedFindsAndKeepsNothing) {
    // A directory where the log should be.
    ASSERT_EQ(::mkdir(m.temp.file("BBS").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m.temp.file("BBS/BID.MON").c_str(), 0755), 0);
    remember("LOST");
    EXPECT_FALSE(known("LOST"));
    EXPECT_FALSE(log().isOpen());
    closeBidLog(*m.st, m.env());
    EXPECT_EQ(m.screen.windowRowText(Window::Traffic, 1).find("IO-Fehler"), std::string::npos);
}

TEST_F(BidLogTest, AFailingCloseIsReportedOnItsOwnLine) {
    remember("X");
    ASSERT_TRUE(log().isOpen());
    ::close(log().fd);  // the descriptor goes away behind the log's back
    m.screen.write("Ende");
    closeBidLog(*m.st, m.env());
    EXPECT_FALSE(log().isOpen());
    EXPECT_EQ(m.screen.windowRowText(Window::Traffic, 2).substr(0, 38),
              "IO-Fehler beim Schliessend von BID.MON");
    EXPECT_EQ(m.screen.column(), 1);
}

}  // namespace
