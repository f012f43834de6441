// The whole program on a disk that runs full while it follows a session, a
// bulletin is read in it, and a broadcast file comes in; then the space
// returns. No crash; every write error named once per file, in the error
// colour; nothing stored that is not whole, no ID logged without its mail,
// no received chunk lost; afterwards the next copy of the bulletin and the
// broadcast file are each stored once and the spy file is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/exit_chain.h"
#include "app/frame_processing.h"
#include "app/startup.h"
#include "mail/broadcast.h"
#include "spy/connection_table.h"
#include "spy/spy_files.h"
#include "support/broadcast_builder.h"
#include "support/channel_builder.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/small_tmpfs.h"
#include "support/spy_texts.h"

namespace {

using Bytes = ax25::Bytes;
using namespace spytext;

const std::string User = "DL1ABC";
const std::string Bbs = "DB0XYZ";

std::string padded(std::string text, std::size_t width) {
    text.resize(width < text.size() ? text.size() : width, ' ');
    return text;
}

// A form 1 bulletin as the mailbox sends it, its start line announcing
// exactly its lines, CR at each line's end.
std::string bulletinText() {
    std::vector<std::string> lines = {"", "Rundspruch Nr. 51", "*** Bulletin-ID: 4711DB0XYZ ***",
                                      "Hallo zusammen,", "die Bake ist wieder QRV."};
    std::size_t characters = 58;  // the start line itself
    for (const std::string& l : lines) characters += l.size();
    const std::string count = std::to_string(characters);
    lines[0] = padded("ALL @EU", 17) + "de:" + padded(Bbs, 6) + " 21.12.96 09:05" +
               std::string(11 - count.size(), ' ') + count + " Bytes";
    std::string text;
    for (const std::string& l : lines) text += l + "\r";
    return text;
}

struct FullDiskRun : ::testing::Test {
    TestProgram p{60};
    SmallTmpfs fs{p.temp.file("fs"), "1m"};
    LineCollector shown;
    int ns = 0;

    void start() {
        p.screen.setSink(&shown);
        ASSERT_TRUE(p.dir.openPath(fs.path()));
        p.temp.write("fs/Vesk.Ini", "Spy=true\r\nMailSpy=true\r\n");
        p.keyboard.isPresent = false;
        startConsoleModule(p.st);
        startBidLog(p.st);
        startSpyAndBroadcastModule(p.st);
        setTitleAndVersion(p.st, "Vesk/Dos/KISS", "9.11.96");
    }
    void play(const Bytes& payload) {
        processFrame(p.st, payload.data(), static_cast<int32_t>(payload.size()));
    }
    // The mailbox sends the text in frames of up to 40 characters, then
    // eight frames of greetings, which take the ring places of the text:
    // the text is written out, to the spy file and the bulletin detector.
    void mailboxSends(const std::string& text) {
        for (std::size_t at = 0; at < text.size(); at += 40) {
            play(channel::iFrame(Bbs, User, 1, ns, text.substr(at, 40)));
            ns = (ns + 1) % 8;
        }
        for (int k = 0; k < 8; ++k) {
            play(channel::iFrame(Bbs, User, 1, ns, "73\r"));
            ns = (ns + 1) % 8;
        }
    }
    // The link falls idle: the spy's buffers go out, a second later the states.
    void idle() {
        flushSpyFiles(p.st.spy, p.st.spyEnv);
        p.clock.ms += 1000;
        keepBroadcastStatesCurrent(p.st);
    }
    // The lines naming write errors, each checked for the error colour.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < shown.lines.size(); ++i)
            if (shown.lines[i].rfind("Fehler beim Schreiben von ", 0) == 0) {
                out.push_back(shown.lines[i]);
                for (uint8_t attr : shown.attrs[i])
                    EXPECT_EQ(attr, p.st.settings.Farbe_Fehler) << shown.lines[i];
            }
        return out;
    }
};

TEST_F(FullDiskRun, NothingIsStoredUntilSpaceReturnsThenEverythingOnce) {
    REQUIRE_OR_SKIP(fs.mounted(), "no small tmpfs for the full-disk test: " << fs.reason());
    start();
    pacsat::Bulletin file;
    file.body = std::string(9000, 'r');
    const Bytes bytes = pacsat::bulletinFile(file);
    const std::vector<Bytes> chunks = pacsat::chunks(bytes, file.fileNumber, 200);
    const std::string spyName = "SPY/" + std::to_string(connectionIdOf(Bbs, User)) + ".TXT";
    const std::string text = bulletinText();

    // With room: the session is followed, half the file comes in.
    play(channel::iFrame(User, Bbs, 0, 0, "R 4711\r"));
    for (std::size_t k = 0; k < chunks.size() / 2; ++k) play(channel::broadcastFrame("DB0ABC-12", chunks[k]));
    idle();
    const std::string half = p.temp.read("fs/BBS/0000012A.$DT");
    ASSERT_EQ(half, std::string(bytes.begin(), bytes.begin() + long(half.size())));
    const std::string state = p.temp.read("fs/BBS/0000012A.$WR");
    ASSERT_EQ(state.size(), 345u);
    // A longer session than this one: the spy file fills its last block.
    const std::string earlier = fileHeading(User, Bbs) + followUp(User, Bbs);
    ASSERT_EQ(p.temp.read("fs/" + spyName), earlier);
    const std::string padding(4096 - earlier.size(), '#');
    {
        std::ofstream spy(p.temp.file("fs/" + spyName), std::ios::app | std::ios::binary);
        spy << padding;
    }

    // The disk full: the bulletin is read, the rest of the file but its
    // last chunk comes, the link falls idle twice.
    ASSERT_TRUE(fs.fill());
    mailboxSends(text);
    for (std::size_t k = chunks.size() / 2; k + 1 < chunks.size(); ++k)
        play(channel::broadcastFrame("DB0ABC-12", chunks[k]));
    idle();
    idle();
    const std::vector<std::string> lines = errorLines();
    const std::set<std::string> named(lines.begin(), lines.end());
    EXPECT_EQ(named.size(), lines.size()) << "each file named once";
    for (const std::string& name : {spyName, std::string("$mspy$1.$DT"), std::string("BBS/0000012A.$DT"),
                                    std::string("BBS/0000012A.$WT")})
        EXPECT_EQ(named.count("Fehler beim Schreiben von " + name + ": No space left on device"), 1u) << name;
    EXPECT_GT(p.st.faults.count, named.size()) << "every failed write counted";
    EXPECT_FALSE(p.temp.exists("fs/BBS/ALL"));
    EXPECT_EQ(p.temp.read("fs/BBS/BID.MON"), "");
    EXPECT_FALSE(p.temp.exists("fs/$mspy$1.$DT")) << "a capture that lost lines goes";
    EXPECT_EQ(p.temp.read("fs/BBS/0000012A.$DT").substr(0, half.size()), half);
    EXPECT_EQ(p.temp.read("fs/BBS/0000012A.$WR"), state);
    EXPECT_EQ(p.st.spy.bulletinsMailed, 0);
    EXPECT_EQ(p.st.mail.broadcastMailCount, 0);

    // Room again: the bulletin's next copy, the file sent again.
    ASSERT_TRUE(fs.empty());
    const std::vector<std::string> before = errorLines();
    mailboxSends(text);
    for (const Bytes& c : chunks) play(channel::broadcastFrame("DB0ABC-12", c));
    idle();
    EXPECT_EQ(errorLines(), before) << "no new errors";
    EXPECT_EQ(p.st.spy.bulletinsMailed, 1);
    EXPECT_EQ(p.st.mail.broadcastMailCount, 1);
    const std::string mail = p.temp.read("fs/BBS/ALL/4711DB01.Txt");
    EXPECT_EQ(mail.substr(mail.find("\r\n\r\n")), "\r\n\r\ndie Bake ist wieder QRV.\r\n")
        << mail;
    EXPECT_EQ(mail.rfind("Subject: Rundspruch Nr. 51\r\n", 0), 0u) << mail;
    const std::string broadcast = p.temp.read("fs/BBS/ALL/12345DB1.Txt");
    EXPECT_EQ(broadcast.substr(broadcast.find("\r\n\r\n") + 4), file.body);
    EXPECT_FALSE(p.temp.exists("fs/BBS/ALL/4711DB02.Txt"));
    EXPECT_FALSE(p.temp.exists("fs/BBS/ALL/12345DB2.Txt"));
    EXPECT_EQ(p.temp.read("fs/BBS/BID.MON").size(), 2 * 26u);
    EXPECT_FALSE(p.temp.exists("fs/BBS/0000012A.$DT"));

    // The spy file holds the whole session: the copy that waited while the
    // disk was full, and the next one.
    runExitHandlers(p.st);
    EXPECT_EQ(p.st.spy.files.droppedBytes, 0u);
    const std::string spy = p.temp.read("fs/" + spyName);
    ASSERT_EQ(spy.substr(0, earlier.size() + padding.size()), earlier + padding);
    const std::string after = spy.substr(earlier.size() + padding.size());
    std::string greetings;
    for (int k = 0; k < 8; ++k) greetings += "73\r";
    // The first copy and its greetings waited while the disk was full; the
    // next copy followed them; the rest came at the end.
    EXPECT_EQ(after.substr(0, 2 * text.size() + greetings.size()), text + greetings + text) << after;
    const std::string rest = after.substr(std::min(after.size(), 2 * text.size() + greetings.size()));
    EXPECT_NE(rest.find("R 4711\r"), std::string::npos) << rest;
    EXPECT_NE(rest.find(greetings.substr(0, 12)), std::string::npos) << rest;
}

}  // namespace
