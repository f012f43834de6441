// What a crash leaves of a broadcast file being received and of a mail
// being stored: the state on the disk is at most a second old while chunks
// come in, and a mail a killed run put in place but did not log is not
// stored a second time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "mail/bid_log.h"
#include "mail_fixture.h"

namespace {

using pacsat::Bytes;

pacsat::Bulletin bulletin(uint32_t fileNumber, const std::string& id, std::size_t bodySize = 2000) {
    pacsat::Bulletin b;
    b.fileNumber = fileNumber;
    b.bulletinId = id;
    b.body.clear();
    for (std::size_t i = 0; i < bodySize; ++i)
        b.body.push_back(static_cast<char>('a' + (i * 3 + fileNumber) % 26));
    return b;
}

// The ranges a state file names, as "start-end" texts; "none" without a file.
std::string rangesIn(const MailStore& m, const std::string& state) {
    if (!m.exists(state)) return "none";
    const std::string rec = m.read(state);
    if (rec.size() != SlotRecordSize) return "size " + std::to_string(rec.size());
    std::string out;
    for (const auto& [from, to] : pacsat::stateRanges(rec))
        out += (out.empty() ? "" : " ") + std::to_string(from) + "-" + std::to_string(to);
    return out;
}

TEST(CrashSafety, TheStateOfAFileBeingReceivedIsWrittenAtMostOnceASecond) {
    MailStore m;
    const pacsat::Bulletin a = bulletin(0x12A, "STATEA"), b = bulletin(0x12B, "STATEB");
    const std::vector<Bytes> fa = pacsat::chunks(pacsat::bulletinFile(a), a.fileNumber, 200);
    const std::vector<Bytes> fb = pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 200);
    const std::string stateA = "BBS/0000012A.$WR", stateB = "BBS/0000012B.$WR";
    auto at = [&](int64_t ms) {
        m.ms = ms;
        keepStatesCurrent(*m.st, m.env());
    };

    m.ms = 5000;
    m.receive(fa[0]);  // A's slot taken at 5000
    at(5000);
    EXPECT_EQ(rangesIn(m, stateA), "none");
    m.ms = 5999;
    m.receive(fa[1]);
    m.receive(fb[0]);  // B's slot taken at 5999
    at(5999);
    EXPECT_EQ(rangesIn(m, stateA), "none");
    at(6000);
    EXPECT_EQ(rangesIn(m, stateA), "0-399");
    EXPECT_EQ(rangesIn(m, stateB), "none");
    m.receive(fa[3]);
    at(6999);
    EXPECT_EQ(rangesIn(m, stateA), "0-399") << "a second after the last state at the earliest";
    at(7000);
    EXPECT_EQ(rangesIn(m, stateA), "0-399 600-799");
    EXPECT_EQ(rangesIn(m, stateB), "0-199");
    // A state written anew is a new file in the old one's place.
    auto inode = [&](const std::string& name) {
        struct stat sb {};
        return ::stat(m.temp.file(name).c_str(), &sb) == 0 ? sb.st_ino : 0;
    };
    const auto written = inode(stateA);
    m.ms = 8000;
    m.receive(fa[1]);  // heard before: no range changes
    at(9000);
    at(10000);
    EXPECT_EQ(inode(stateA), written) << "nothing new: no state written";
    EXPECT_FALSE(m.exists("BBS/0000012A.$WT"));
    EXPECT_FALSE(m.exists("BBS/0000012B.$WT"));

    // The program killed: no slot given up, nothing saved at the end. The
    // next run takes up both files where their states stand.
    m.restart();
    for (std::size_t k = 1; k < fb.size(); ++k) m.receive(fb[k]);
    m.receive(fa[2]);
    for (std::size_t k = 4; k < fa.size(); ++k) m.receive(fa[k]);
    EXPECT_EQ(m.mails("ALL"), (std::vector<std::string>{"BBS/ALL/STATEA1.Txt", "BBS/ALL/STATEB1.Txt"}));
    EXPECT_EQ(m.bodyOf("BBS/ALL/STATEA1.Txt"), a.body);
    EXPECT_EQ(m.bodyOf("BBS/ALL/STATEB1.Txt"), b.body);
    for (const std::string& f : m.files()) EXPECT_EQ(f.find("BBS/0000012"), std::string::npos) << f;
}

// A run killed after it put a mail in place but before it logged its ID
// leaves the mail and the complete data file. The next completion finds a
// mail of its ID under its name - the very mail, or one whose header the
// run that heard it wrote otherwise (a session heard the other way round
// names its stations in the other order) - and keeps it: the ID logged, the
// mail indexed, no second file made. A mail of another ID that begins
// alike, under that name, is no such mail.
TEST(CrashSafety, AMailPlacedButNotLoggedIsNotStoredTwice) {
    const pacsat::Bulletin b = bulletin(0x12A, "PLACED1A");
    const std::vector<Bytes> frames = pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 200);
    MailStore earlier;
    earlier.receiveAll(frames);
    const std::string mail = earlier.read("BBS/ALL/PLACED11.Txt");
    ASSERT_NE(mail.find("\r\nX-BBS-BID: PLACED1A\r\n"), std::string::npos) << mail;
    std::string otherHeader = mail;
    const std::size_t from = otherHeader.find("\r\nFrom: ");
    ASSERT_NE(from, std::string::npos) << mail;
    otherHeader.insert(from + 8, "X");

    for (const std::string& placed : {mail, otherHeader}) {
        MailStore m;
        std::filesystem::create_directories(m.temp.file("BBS/ALL"));
        m.temp.write("BBS/ALL/PLACED11.Txt", placed);
        m.receiveAll(frames);
        EXPECT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/PLACED11.Txt"});
        EXPECT_EQ(m.read("BBS/ALL/PLACED11.Txt"), placed);
        EXPECT_EQ(m.read("BBS/BID.MON").size(), BidRecordSize);
        EXPECT_EQ(m.read("BBS/ALL/INDEX.HTM"), earlier.read("BBS/ALL/INDEX.HTM"));
        EXPECT_EQ(m.st->broadcastMailCount, 1);
        EXPECT_FALSE(m.exists("BBS/0000012A.$$$"));
        EXPECT_FALSE(m.exists("BBS/0000012A.$DT"));
    }

    pacsat::Bulletin alike = b;
    alike.fileNumber = 0x12B;
    alike.bulletinId = "PLACED1B";
    MailStore before;
    before.receiveAll(pacsat::chunks(pacsat::bulletinFile(alike), alike.fileNumber, 200));
    const std::string another = before.read("BBS/ALL/PLACED11.Txt");
    ASSERT_NE(another.find("\r\nX-BBS-BID: PLACED1B\r\n"), std::string::npos) << another;
    MailStore other;
    std::filesystem::create_directories(other.temp.file("BBS/ALL"));
    other.temp.write("BBS/ALL/PLACED11.Txt", another);
    other.receiveAll(frames);
    EXPECT_EQ(other.mails("ALL"), (std::vector<std::string>{"BBS/ALL/PLACED11.Txt", "BBS/ALL/PLACED12.Txt"}));
    EXPECT_EQ(other.read("BBS/ALL/PLACED11.Txt"), another);
    EXPECT_EQ(other.read("BBS/ALL/PLACED12.Txt"), mail);
}

// A log torn in the middle of a record is cut back to its last whole record
// at start.
TEST(CrashSafety, TheIdLogIsCutBackToWholeRecordsAtStart) {
    MailStore m;
    std::filesystem::create_directories(m.temp.file("BBS"));
    std::string two(2 * BidRecordSize, '\0');
    two[0] = 3;
    two.replace(1, 3, "ONE");
    two[BidRecordSize] = 3;
    two.replace(BidRecordSize + 1, 3, "TWO");
    for (const std::string& tail : {std::string(), std::string("\x05THR", 4), std::string(25, 'x')}) {
        m.temp.write("BBS/BID.MON", two + tail);
        cutBidLogToWholeRecords(m.dir);
        EXPECT_EQ(m.read("BBS/BID.MON"), two) << tail.size();
    }
}

}  // namespace
