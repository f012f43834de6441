// The partial broadcast files kept in BBS, bounded: counted at start from
// the data files found there, kept up to date as files are made and grow;
// beyond a bound the one modified longest ago goes with its state file and
// is named. A file in a slot, a complete file and the mail stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "mail_fixture.h"

namespace {

using pacsat::Bytes;
using pacsat::hex8;

struct PartialFilesTest : ::testing::Test {
    MailStore m;
    PartialFiles& partial() { return m.st->partial; }

    PartialFilesTest() { std::filesystem::create_directories(m.temp.file("BBS")); }

    // A partial file left by an earlier run: data of `size` bytes, modified
    // `age` seconds ago, and a state file.
    void leftBehind(uint32_t number, std::size_t size, int age) {
        const std::string base = "BBS/" + hex8(number);
        m.temp.write(base + ".$DT", std::string(size, 'd'));
        m.temp.write(base + ".$WR", std::string(SlotRecordSize, '\0'));
        const timespec when[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
        ::utimensat(AT_FDCWD, m.temp.file(base + ".$DT").c_str(), when, 0);
    }
    bool kept(uint32_t number) const { return m.exists("BBS/" + hex8(number) + ".$DT"); }
    bool stateKept(uint32_t number) const { return m.exists("BBS/" + hex8(number) + ".$WR"); }
    void chunkOf(uint32_t number, uint32_t offset = 0, std::size_t size = 100) {
        m.receive(pacsat::frame(number, offset, Bytes(size, 0x55)));
    }
    void start() { countPartialFiles(*m.st, m.env()); }
};

TEST_F(PartialFilesTest, AreCountedAtStartFromTheDataFilesInBbs) {
    leftBehind(1, 100, 30);
    leftBehind(2, 200, 20);
    leftBehind(0x7FFFFFFF, 300, 10);
    // Not partial files: other names, other places.
    m.temp.write("BBS/0000000a.$DT", "lower case");
    m.temp.write("BBS/12345678.$WR", "a state alone");
    m.temp.write("BBS/1234567.$DT", "seven digits");
    m.temp.write("BBS/BID.MON", "");
    m.temp.write("$mspy$1.$DT", "a capture");
    std::filesystem::create_directories(m.temp.file("BBS/ALL"));
    m.temp.write("BBS/ALL/12345DB1.Txt", "a mail");
    // What a run killed while writing a state or a mail left.
    m.temp.write("BBS/00000001.$WT", "half a state");
    m.temp.write("BBS/00000002.$$$", "half a mail");
    start();
    EXPECT_EQ(partial().files, 3);
    EXPECT_EQ(partial().bytes, 600);
    EXPECT_FALSE(m.exists("BBS/00000001.$WT"));
    EXPECT_FALSE(m.exists("BBS/00000002.$$$"));
    for (const char* other :
         {"BBS/0000000a.$DT", "BBS/12345678.$WR", "BBS/1234567.$DT", "$mspy$1.$DT", "BBS/ALL/12345DB1.Txt"})
        EXPECT_TRUE(m.exists(other)) << other;
    EXPECT_EQ(partial().removed, 0);
    EXPECT_TRUE(m.lines().empty());

    // Kept up to date: a new file and its growth count, its completion
    // takes it off again.
    chunkOf(0x10, 0, 100);
    chunkOf(0x10, 400, 100);
    EXPECT_EQ(partial().files, 4);
    EXPECT_EQ(partial().bytes, 1100);
    pacsat::Bulletin b;
    m.receiveAll(pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 200));
    ASSERT_EQ(m.mails("ALL").size(), 2u);
    EXPECT_EQ(partial().files, 4);
    EXPECT_EQ(partial().bytes, 1100);
}

TEST_F(PartialFilesTest, BeyondTheFileBoundTheOneModifiedLongestAgoGoesWithItsState) {
    partial().maxFiles = 3;
    leftBehind(1, 100, 200);
    leftBehind(2, 100, 300);
    leftBehind(3, 100, 100);
    start();
    EXPECT_EQ(partial().files, 3);
    chunkOf(0x20);
    EXPECT_FALSE(kept(2));
    EXPECT_FALSE(stateKept(2));
    EXPECT_TRUE(kept(1) && kept(3) && kept(0x20));
    chunkOf(0x21);
    EXPECT_FALSE(kept(1));
    EXPECT_FALSE(stateKept(1));
    EXPECT_TRUE(kept(3) && kept(0x20) && kept(0x21));
    EXPECT_EQ(partial().files, 3);
    EXPECT_EQ(partial().removed, 2);
    EXPECT_EQ(m.lines(), (std::vector<std::string>{
                             "Unvollst\x84ndige Datei BBS/00000002 entfernt (mehr als 3 Teildateien)",
                             "Unvollst\x84ndige Datei BBS/00000001 entfernt (mehr als 3 Teildateien)"}));
    EXPECT_EQ(m.screen.cell(1, 1).attr, m.settings.Farbe_Systemmeldung);

    // A file in a slot stays, whatever its age: the file given up by the
    // fourth file is the next to go.
    chunkOf(0x22);
    EXPECT_FALSE(kept(3));
    chunkOf(0x23);  // slots 0x20 0x21 0x22 busy: one of them given up for it
    EXPECT_EQ(partial().files, 3);
    int inSlots = 0;
    for (uint32_t n : {0x20u, 0x21u, 0x22u, 0x23u}) inSlots += kept(n);
    EXPECT_EQ(inSlots, 3);
    for (const BroadcastSlot& s : m.st->slots) EXPECT_TRUE(kept(static_cast<uint32_t>(s.fileNumber)));
}

TEST_F(PartialFilesTest, TheByteBoundCountsTheDataFiles) {
    partial().maxBytes = 1 << 20;
    leftBehind(1, 400 << 10, 300);
    leftBehind(2, 400 << 10, 200);
    start();
    chunkOf(0x30, 0, 200);
    EXPECT_TRUE(kept(1));
    chunkOf(0x30, 300 << 10, 100);  // the data file reaches 300 KB
    EXPECT_FALSE(kept(1));
    EXPECT_TRUE(kept(2) && kept(0x30));
    EXPECT_EQ(partial().bytes, (400 << 10) + (300 << 10) + 100);
    EXPECT_EQ(m.lines(), std::vector<std::string>{
                             "Unvollst\x84ndige Datei BBS/00000001 entfernt (mehr als 1 MB in Teildateien)"});
}

// A file whose state says it is complete waits for the mail store (its mail
// could not be written yet): it is never removed, nor is a file in a slot;
// with nothing else to remove the bound is left exceeded.
TEST_F(PartialFilesTest, ACompleteFileAndFilesInSlotsAreNeverRemoved) {
    pacsat::Bulletin b;
    m.temp.write("BBS/ALL", "a file where the mail's folder goes");
    m.receiveAll(pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 200));
    m.shutDown();
    ASSERT_TRUE(m.mails("ALL").empty());
    ASSERT_TRUE(kept(b.fileNumber));
    ::unlink(m.temp.file("BBS/ALL").c_str());
    const timespec old[2] = {{::time(nullptr) - 1000, 0}, {::time(nullptr) - 1000, 0}};
    ::utimensat(AT_FDCWD, m.temp.file("BBS/" + hex8(b.fileNumber) + ".$DT").c_str(), old, 0);

    m.restart();
    partial().maxFiles = 1;
    start();
    chunkOf(0x40);
    chunkOf(0x41);
    EXPECT_TRUE(kept(b.fileNumber));
    EXPECT_TRUE(kept(0x40) && kept(0x41));
    EXPECT_EQ(partial().files, 3);
    EXPECT_EQ(partial().removed, 0);
    EXPECT_TRUE(m.lines().empty());

    // Its frames again: it is stored, and the mail store is left alone.
    m.receive(pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 200).back());
    EXPECT_EQ(m.mails("ALL").size(), 1u);
    EXPECT_EQ(partial().files, 2);
}

TEST_F(PartialFilesTest, ZeroKeepsEveryFile) {
    partial().maxFiles = 0;
    partial().maxBytes = 0;
    for (uint32_t n = 1; n <= 5; ++n) leftBehind(n, 1000, static_cast<int>(n));
    start();
    for (uint32_t n = 0x50; n < 0x58; ++n) chunkOf(n);
    for (uint32_t n = 1; n <= 5; ++n) EXPECT_TRUE(kept(n)) << n;
    EXPECT_EQ(partial().files, 13);
    EXPECT_TRUE(m.lines().empty());
}

}  // namespace
