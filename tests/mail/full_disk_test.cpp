// A disk that fills while a mail is copied: nothing is stored, no ID is
// logged, the data stay, and the next try stores the mail once. A disk that
// fills while a chunk or a state is written: the chunk is not counted as
// received, the old state stays, and no received byte is lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/bid_log.h"
#include "mail_fixture.h"
#include "support/requirement.h"
#include "support/small_tmpfs.h"

namespace {

using pacsat::Bytes;

// Writes pass until `room` bytes have been written; the write that would
// go beyond stores what fits and fails with ENOSPC, as a full disk does.
class FillingDisk : public FileWriter {
public:
    std::size_t room = SIZE_MAX;
    std::size_t written = 0;
    bool write(int fd, const void* data, std::size_t n) override {
        if (n > room - written) {
            const std::size_t part = room - written;
            if (part) writeAll(fd, data, part);
            written = room;
            errno = ENOSPC;
            return false;
        }
        written += n;
        return writeAll(fd, data, n);
    }
};

pacsat::Bulletin bulletin(std::size_t bodySize) {
    pacsat::Bulletin b;
    b.body.clear();
    for (std::size_t i = 0; i < bodySize; ++i) b.body.push_back(static_cast<char>('a' + i % 26));
    return b;
}

void expectNothingStored(const MailStore& m, const std::string& what) {
    EXPECT_TRUE(m.mails("ALL").empty()) << what;
    EXPECT_FALSE(m.exists("BBS/ALL/INDEX.HTM")) << what;
    EXPECT_FALSE(m.exists("BBS/MAIL_IDX.HTM")) << what;
    EXPECT_EQ(m.read("BBS/BID.MON"), "") << what;
    EXPECT_FALSE(m.exists("BBS/0000012A.$$$")) << what;
}

TEST(FullDisk, TheMailWriterStoresNothingWhenTheBodyCannotBeCopied) {
    MailStore m;
    FillingDisk disk;
    m.writer = &disk;
    const std::string body(5000, 'b');
    m.temp.write("$mspy$1.$DT", "head\r\n" + body);
    FileHeaderInfo h;
    h.destination = "ALL";
    h.bulletinId = "FULL";
    h.bodyOffset = 6;
    disk.room = 1000;  // the header lines fit, the body does not
    for (int tries = 1; tries <= 3; ++tries) {
        FileHeaderInfo first = h;
        disk.written = 0;
        EXPECT_EQ(writeMail(*m.st, m.env(), "$mspy$1", "Vesk", first), MailResult::NotStored);
    }
    expectNothingStored(m, "full");
    EXPECT_FALSE(m.exists("$mspy$1.$$$"));
    EXPECT_EQ(m.read("$mspy$1.$DT"), "head\r\n" + body);
    EXPECT_EQ(m.status.draws, 0);
    // Every failed write counted, the file named once, in the error colour.
    EXPECT_EQ(m.faults.count, 3u);
    EXPECT_EQ(m.lines(),
              std::vector<std::string>{"Fehler beim Schreiben von $mspy$1.$$$: No space left on device"});
    EXPECT_EQ(m.screen.cell(1, 1).attr, m.settings.Farbe_Fehler);

    disk.room = SIZE_MAX;
    FileHeaderInfo second = h;
    EXPECT_EQ(writeMail(*m.st, m.env(), "$mspy$1", "Vesk", second), MailResult::Stored);
    EXPECT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/FULL1.Txt"});
    EXPECT_EQ(m.bodyOf("BBS/ALL/FULL1.Txt"), body);
    EXPECT_EQ(m.read("BBS/BID.MON").size(), 26u);
}

TEST(FullDisk, ABroadcastFileIsStoredOnceWhenTriedAgain) {
    const pacsat::Bulletin b = bulletin(3000);
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, b.fileNumber, 200);
    // Tried again on the next frame with the last-chunk flag, or at shutdown.
    for (bool atShutdown : {false, true}) {
        const std::string what = atShutdown ? "at shutdown" : "on the last chunk";
        MailStore m;
        FillingDisk disk;
        disk.room = file.size() + 500;  // the chunks fit, the mail does not
        m.writer = &disk;
        m.receiveAll(frames);
        expectNothingStored(m, what);
        EXPECT_EQ(m.st->broadcastMailCount, 0) << what;
        EXPECT_EQ(m.st->slots[0].fileNumber, static_cast<int32_t>(b.fileNumber)) << what;
        EXPECT_EQ(m.read("BBS/0000012A.$DT"), std::string(file.begin(), file.end())) << what;

        disk.room = SIZE_MAX;
        if (atShutdown)
            m.shutDown();
        else
            m.receive(frames.back());
        EXPECT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/12345DB1.Txt"}) << what;
        EXPECT_EQ(m.bodyOf("BBS/ALL/12345DB1.Txt"), b.body) << what;
        EXPECT_EQ(m.st->broadcastMailCount, 1) << what;
        EXPECT_FALSE(m.exists("BBS/0000012A.$DT")) << what;
        m.receive(frames.back());  // once more: a new slot, nothing stored twice
        m.shutDown();
        EXPECT_EQ(m.mails("ALL").size(), 1u) << what;
        EXPECT_EQ(m.read("BBS/BID.MON").size(), 26u) << what;
    }
}

TEST(FullDisk, AChunkWhoseWriteFailedIsNotRecordedAndCountsWhenItComesAgain) {
    const pacsat::Bulletin b = bulletin(1500);
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, b.fileNumber, 200);
    MailStore m;
    FillingDisk disk;
    m.writer = &disk;
    disk.room = 2 * 200 + 50;  // the third chunk is written in part
    for (std::size_t k = 0; k < 3; ++k) m.receive(frames[k]);
    ASSERT_EQ(m.st->slots[0].rangeCount, 1);
    EXPECT_EQ(m.st->slots[0].ranges[0].end, 399);

    disk.room = SIZE_MAX;
    for (std::size_t k = 3; k < frames.size(); ++k) m.receive(frames[k]);
    EXPECT_TRUE(m.mails("ALL").empty());
    EXPECT_EQ(m.st->slots[0].rangeCount, 2);
    m.receive(frames[2]);
    EXPECT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/12345DB1.Txt"});
    EXPECT_EQ(m.bodyOf("BBS/ALL/12345DB1.Txt"), b.body);
}

TEST(FullDisk, EndToEndOnASmallTmpfs) {
    MailStore outer;
    const std::string root = outer.temp.file("fs");
    SmallTmpfs fs(root);
    REQUIRE_OR_SKIP(fs.mounted(), "no small tmpfs for the full-disk test: " << fs.reason());
    DataDir dir;
    ASSERT_TRUE(dir.openPath(root));
    MailState& st = *outer.st;
    MailEnv env{dir,       outer.screen,    outer.settings,  outer.status,
                outer.now, "Vesk/Dos/KISS", "9.11.96 960726"};
    FrameInfo info;
    info.source = "DB0ABC";
    auto receive = [&](const Bytes& f) {
        receiveBroadcastFrame(st, env, info, ByteReader(f.data(), f.size()));
    };

    const pacsat::Bulletin b = bulletin(150 * 1024);
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, b.fileNumber, 400);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) receive(frames[i]);

    // Fill the disk but for 64 KB: the last chunk fits, the mail does not.
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(root.c_str(), &vfs), 0);
    const off_t free = static_cast<off_t>(vfs.f_bavail) * static_cast<off_t>(vfs.f_frsize);
    ASSERT_GT(free, 64 * 1024);
    const std::string filler = root + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, free - 64 * 1024), 0);
    ::close(fd);

    receive(frames.back());
    EXPECT_EQ(st.broadcastMailCount, 0);
    EXPECT_FALSE(outer.temp.exists("fs/BBS/ALL/12345DB1.Txt"));
    EXPECT_FALSE(outer.temp.exists("fs/BBS/0000012A.$$$"));
    EXPECT_EQ(outer.temp.read("fs/BBS/BID.MON"), "");
    EXPECT_EQ(outer.temp.read("fs/BBS/0000012A.$DT").size(), file.size());

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    receive(frames.back());
    EXPECT_EQ(st.broadcastMailCount, 1);
    const std::string mail = outer.temp.read("fs/BBS/ALL/12345DB1.Txt");
    EXPECT_EQ(mail.substr(mail.find("\r\n\r\n") + 4), b.body);
    EXPECT_EQ(outer.temp.read("fs/BBS/BID.MON").size(), 26u);
    closeBidLog(st, env);
}

// The disk fills between the mail and its ID: the mail is in place, its ID
// cannot be logged. The mail goes again (not reported stored, no ID for
// it), the data stay, and the next try, with room again, stores it once.
TEST(FullDisk, AMailWhoseIdCannotBeLoggedIsNotStored) {
    FileHeaderInfo h;
    h.destination = "ALL";
    h.bulletinId = "LOGFULL";
    h.bodyOffset = 6;
    const std::string data = "head\r\n" + std::string(6000, 'c');
    MailStore sizing;
    sizing.temp.write("$mspy$1.$DT", data);
    FileHeaderInfo probe = h;
    ASSERT_EQ(writeMail(*sizing.st, sizing.env(), "$mspy$1", "Vesk", probe), MailResult::Stored);
    const long long mailPages =
        (static_cast<long long>(sizing.read("BBS/ALL/LOGFULL1.Txt").size()) + 4095) / 4096;

    MailStore m;
    SmallTmpfs fs(m.temp.file("fs"));
    REQUIRE_OR_SKIP(fs.mounted(), "no small tmpfs for the full-disk test: " << fs.reason());
    ASSERT_TRUE(m.dir.openPath(fs.path()));
    m.temp.write("fs/$mspy$1.$DT", data);
    openBidLog(m.st->bidLog, m.dir);  // made empty: it takes no block yet
    ASSERT_TRUE(fs.fill(mailPages * 4096));
    FileHeaderInfo first = h;
    EXPECT_EQ(writeMail(*m.st, m.env(), "$mspy$1", "Vesk", first), MailResult::NotStored);
    EXPECT_FALSE(m.exists("fs/BBS/ALL/LOGFULL1.Txt"));
    EXPECT_EQ(m.read("fs/BBS/BID.MON"), "");
    EXPECT_FALSE(m.exists("fs/$mspy$1.$$$"));
    EXPECT_EQ(m.read("fs/$mspy$1.$DT"), data);
    EXPECT_EQ(m.lines(),
              std::vector<std::string>{"Fehler beim Schreiben von BBS/BID.MON: No space left on device"});

    ASSERT_TRUE(fs.empty());
    FileHeaderInfo second = h;
    EXPECT_EQ(writeMail(*m.st, m.env(), "$mspy$1", "Vesk", second), MailResult::Stored);
    EXPECT_EQ(m.read("fs/BBS/ALL/LOGFULL1.Txt"), sizing.read("BBS/ALL/LOGFULL1.Txt"));
    EXPECT_EQ(m.read("fs/BBS/BID.MON").size(), BidRecordSize);
    EXPECT_FALSE(m.exists("fs/BBS/ALL/LOGFULL2.Txt"));
    closeBidLog(*m.st, m.env());
}

// Takes every free block of the file system at `root` into one file.
void fillUp(const std::string& root, const std::string& filler) {
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(root.c_str(), &vfs), 0);
    const off_t free = static_cast<off_t>(vfs.f_bavail) * static_cast<off_t>(vfs.f_frsize);
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, free), 0);
    ::close(fd);
}

// A state that cannot be written on a full disk leaves the old one whole
// and no temporary file; the data stay, and the file is stored once the
// chunk the old state does not know comes again.
TEST(FullDisk, AStateThatCannotBeWrittenLeavesTheOldOne) {
    MailStore m;
    const std::string root = m.temp.file("fs");
    SmallTmpfs fs(root);
    REQUIRE_OR_SKIP(fs.mounted(), "no small tmpfs for the full-disk test: " << fs.reason());
    ASSERT_TRUE(m.dir.openPath(root));
    const pacsat::Bulletin b = bulletin(1500);
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, b.fileNumber, 200);
    m.receive(frames[0]);
    m.receive(frames[1]);
    m.shutDown();
    const std::string state = m.read("fs/BBS/0000012A.$WR");
    ASSERT_EQ(state.size(), 345u);

    m.restart();
    m.receive(frames[2]);
    fillUp(root, root + "/filler");
    m.shutDown();
    EXPECT_EQ(m.read("fs/BBS/0000012A.$WR"), state);
    EXPECT_FALSE(m.exists("fs/BBS/0000012A.$WT"));
    EXPECT_EQ(m.read("fs/BBS/0000012A.$DT"), std::string(file.begin(), file.begin() + 600));

    ASSERT_EQ(::unlink((root + "/filler").c_str()), 0);
    m.restart();
    for (std::size_t k = 3; k < frames.size(); ++k) m.receive(frames[k]);
    EXPECT_FALSE(m.exists("fs/BBS/ALL/12345DB1.Txt"));
    EXPECT_EQ(m.st->broadcastMailCount, 0);
    m.receive(frames[2]);
    EXPECT_EQ(m.st->broadcastMailCount, 1);
    EXPECT_EQ(m.bodyOf("fs/BBS/ALL/12345DB1.Txt"), b.body);
}

}  // namespace
