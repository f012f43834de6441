// Broadcast files put together from their frames: in any order, with
// repeats, across evictions and restarts, and from state files that cannot
// be believed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mail_fixture.h"
#include "support/file_handles.h"

namespace {

using pacsat::Bytes;
using pacsat::hex8;

constexpr uint32_t FileA = 0x12A;

pacsat::Bulletin bulletin(uint32_t fileNumber, const std::string& id, std::size_t bodySize = 1500) {
    pacsat::Bulletin b;
    b.fileNumber = fileNumber;
    b.bulletinId = id;
    b.body.clear();
    for (std::size_t i = 0; i < bodySize; ++i)
        b.body.push_back(static_cast<char>('A' + (i * 7 + fileNumber) % 26));
    return b;
}

std::vector<Bytes> framesOf(const pacsat::Bulletin& b, std::size_t chunk = 200) {
    return pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, chunk);
}

struct Reassembly : ::testing::Test {
    MailStore m;
};

TEST_F(Reassembly, FramesInOrderCompleteOnTheFrameThatReachesTheSizeWithoutTheLastFlag) {
    const pacsat::Bulletin b = bulletin(FileA, "ORDER1");
    std::vector<Bytes> frames = framesOf(b);
    Bytes& last = frames.back();
    last[0] &= static_cast<uint8_t>(~0x20);  // no last-chunk flag ...
    const uint16_t crc = pacsat::crcXmodem(last.data(), last.size() - 2);
    last[last.size() - 2] = static_cast<uint8_t>(crc >> 8);  // ... and the CRC to match
    last[last.size() - 1] = static_cast<uint8_t>(crc);

    for (std::size_t i = 0; i + 1 < frames.size(); ++i) m.receive(frames[i]);
    EXPECT_EQ(m.st->slots[0].rangeCount, 1);
    EXPECT_EQ(m.st->slots[0].ranges[0].end, static_cast<int32_t>(200 * (frames.size() - 1) - 1));
    EXPECT_TRUE(m.mails("ALL").empty());
    m.receive(frames.back());

    ASSERT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/ORDER11.Txt"});
    EXPECT_EQ(m.bodyOf("BBS/ALL/ORDER11.Txt"), b.body);
    EXPECT_EQ(m.st->broadcastFrameCount, static_cast<int32_t>(frames.size()));
    EXPECT_EQ(m.st->broadcastMailCount, 1);
    EXPECT_GE(m.status.draws, 1);
    EXPECT_EQ(m.st->slots[0].fileNumber, 0);  // the slot is free again
    EXPECT_FALSE(m.exists("BBS/" + hex8(FileA) + ".$DT"));
    EXPECT_FALSE(m.exists("BBS/" + hex8(FileA) + ".$WR"));
}

TEST_F(Reassembly, ShuffledFramesWithRepeatsCompleteByteIdentical) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        MailStore store;
        const pacsat::Bulletin b = bulletin(FileA + seed, "SHUF" + std::to_string(seed), 3000);
        std::vector<Bytes> frames = framesOf(b, 97);
        std::vector<Bytes> sent = frames;
        std::mt19937 rng(seed);
        for (int i = 0; i < 10; ++i) sent.push_back(frames[rng() % frames.size()]);  // repeats
        std::shuffle(sent.begin(), sent.end(), rng);
        store.receiveAll(sent);
        const std::string name = "BBS/ALL/SHUF" + std::to_string(seed) + "1.Txt";
        ASSERT_EQ(store.mails("ALL"), std::vector<std::string>{name}) << seed;
        EXPECT_EQ(store.bodyOf(name), b.body) << seed;
        EXPECT_EQ(store.st->broadcastMailCount, 1) << seed;
    }
}

TEST_F(Reassembly, TheLastFlagAloneDoesNotCompleteAFileWithAGap) {
    const std::vector<Bytes> frames = framesOf(bulletin(FileA, "GAP"));
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (i != 2) m.receive(frames[i]);
    EXPECT_TRUE(m.mails("ALL").empty());
    EXPECT_EQ(m.st->slots[0].rangeCount, 2);
    m.receive(frames[2]);
    EXPECT_EQ(m.mails("ALL").size(), 1u);
}

TEST_F(Reassembly, TheMailHoldsTheBodyUpToTheFileSizeWhateverFollowsInTheDataFile) {
    const pacsat::Bulletin b = bulletin(FileA, "SIZE", 1000);
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, FileA, 200);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) m.receive(frames[i]);
    // Bytes right after the file's end join its range when the last chunk comes.
    m.receive(pacsat::frame(FileA, static_cast<uint32_t>(file.size()), Bytes(50, '#')));
    m.receive(frames.back());
    ASSERT_EQ(m.mails("ALL").size(), 1u);
    EXPECT_EQ(m.bodyOf(m.mails("ALL")[0]), b.body);
}

TEST_F(Reassembly, ChunksArriveAtTheirOffsetsInTheDataFile) {
    const Bytes file = pacsat::bulletinFile(bulletin(FileA, "DATA"));
    const std::vector<Bytes> frames = pacsat::chunks(file, FileA, 200);
    m.receive(frames[3]);
    m.receive(frames[1]);
    const std::string data = m.read("BBS/" + hex8(FileA) + ".$DT");
    ASSERT_EQ(data.size(), 800u);
    EXPECT_EQ(data.substr(200, 200), std::string(file.begin() + 200, file.begin() + 400));
    EXPECT_EQ(data.substr(600, 200), std::string(file.begin() + 600, file.begin() + 800));
    EXPECT_EQ(data.substr(0, 200), std::string(200, '\0'));
}

TEST_F(Reassembly, FramesThatCarryNothingToStore) {
    Bytes badCrc = pacsat::frame(FileA, 0, Bytes(50, 'x'));
    badCrc[20] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes body;
        int32_t counted;
    };
    const Case cases[] = {
        {"a bad CRC", badCrc, 0},
        {"fewer than 11 bytes", ax25::prefix(pacsat::frame(FileA, 0, Bytes{}), 10), 0},
        {"two zero bytes (their CRC is 0)", Bytes{0, 0}, 0},
        {"11 bytes: counted, nothing to store", pacsat::frame(FileA, 0, Bytes{}, true), 1},
        {"file number 0", pacsat::frame(0, 0, Bytes(50, 'x'), true), 1},
    };
    for (const Case& c : cases) {
        MailStore store;
        store.receive(c.body);
        EXPECT_EQ(store.st->broadcastFrameCount, c.counted) << c.what;
        EXPECT_EQ(store.st->slots[0].fileNumber, 0) << c.what;
        EXPECT_TRUE(store.files().empty()) << c.what;
    }
}

TEST_F(Reassembly, AHeaderWithoutMagicNeverCompletesAndMagicAtEightDoes) {
    pacsat::Bulletin b = bulletin(FileA, "NOMAGIC", 300);
    Bytes file = pacsat::bulletinFile(b);
    file[0] = 0;
    m.receiveAll(pacsat::chunks(file, FileA, 200));
    EXPECT_TRUE(m.mails("ALL").empty());
    EXPECT_EQ(m.st->slots[0].fileNumber, static_cast<int32_t>(FileA));

    // Eight leading bytes, then the header: its size and body offset count them.
    // 8 bytes, magic 2, size item 7, destination item 6, body offset item 5, end item 3.
    const std::vector<pacsat::Item> items = {pacsat::number(0x04, 31 + 5, 4), pacsat::text(0x14, "ALL"),
                                             pacsat::number(0x0B, 31, 2)};
    Bytes at8 = pacsat::fileHeader(items, true);
    ax25::append(at8, "Hallo");
    ASSERT_EQ(at8.size(), 31u + 5);
    MailStore store;
    store.receiveAll(pacsat::chunks(at8, 0x77, 200));
    ASSERT_EQ(store.mails("ALL").size(), 1u);
    EXPECT_EQ(store.bodyOf(store.mails("ALL")[0]), "Hallo");
}

TEST_F(Reassembly, AFourthFileGivesUpOneSlotWhichResumesFromItsStateFileLater) {
    const pacsat::Bulletin files[4] = {bulletin(0x101, "EVICT1"), bulletin(0x102, "EVICT2"),
                                       bulletin(0x103, "EVICT3"), bulletin(0x104, "EVICT4")};
    std::vector<Bytes> frames[4];
    for (int i = 0; i < 4; ++i) frames[i] = framesOf(files[i]);
    // The first half of three files.
    const std::size_t half = frames[0].size() / 2;
    for (int i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < half; ++k) m.receive(frames[i][k]);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(m.exists("BBS/" + hex8(0x101 + i) + ".$WR"));

    m.receive(frames[3][0]);
    int evicted = -1;
    for (int i = 0; i < 3; ++i)
        if (m.exists("BBS/" + hex8(0x101 + i) + ".$WR")) {
            EXPECT_EQ(evicted, -1) << "more than one slot given up";
            evicted = i;
        }
    ASSERT_NE(evicted, -1);
    EXPECT_EQ(m.read("BBS/" + hex8(0x101 + evicted) + ".$WR").size(), 345u);
    EXPECT_EQ(m.st->slots[static_cast<std::size_t>(evicted)].fileNumber, 0x104);

    // The rest of the fourth file, then the second half of the evicted one:
    // it completes without its first half being sent again.
    for (std::size_t k = 1; k < frames[3].size(); ++k) m.receive(frames[3][k]);
    for (std::size_t k = half; k < frames[evicted].size(); ++k) m.receive(frames[evicted][k]);
    const std::string name = "BBS/ALL/EVICT" + std::to_string(evicted + 1) + "1.Txt";
    ASSERT_TRUE(m.exists(name));
    EXPECT_EQ(m.bodyOf(name), files[evicted].body);
    EXPECT_TRUE(m.exists("BBS/ALL/EVICT41.Txt"));
    EXPECT_EQ(m.st->broadcastMailCount, 2);
}

TEST_F(Reassembly, AFreeSlotIsTakenBeforeAnyIsGivenUp) {
    m.receive(framesOf(bulletin(0x101, "A"))[0]);
    m.receive(framesOf(bulletin(0x102, "B"))[0]);
    m.receive(framesOf(bulletin(0x103, "C"))[0]);
    EXPECT_EQ(m.st->slots[2].fileNumber, 0x103);
    for (const std::string& f : m.files()) EXPECT_EQ(f.find(".$WR"), std::string::npos) << f;
}

TEST_F(Reassembly, ShutdownLeavesDataAndStateAndARestartCompletesTheFile) {
    pacsat::Bulletin b = bulletin(FileA, "RESTART");
    b.uploader = "DB0ABC";
    const std::vector<Bytes> frames = framesOf(b);
    m.receive(frames[0], "DB0ABC-15");
    m.receive(frames[1], "DB0ABC-15");
    m.receive(frames[4], "DB0ABC-15");
    m.shutDown();
    const std::string base = "BBS/" + hex8(FileA);
    const Bytes expected =
        pacsat::stateRecord(800, 200, FileA, 0, "DB0ABC-1", base, {{0, 399}, {800, 999}}, 2);
    EXPECT_EQ(m.read(base + ".$WR"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(m.read(base + ".$DT").size(), 1000u);
    EXPECT_TRUE(m.mails("ALL").empty());

    m.restart();
    for (std::size_t k = 2; k < frames.size(); ++k)
        if (k != 4) m.receive(frames[k], "DB0ABC-15");
    ASSERT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/RESTART1.Txt"});
    EXPECT_EQ(m.bodyOf("BBS/ALL/RESTART1.Txt"), b.body);
    // The whole call of the last frame heads the path, though the state file kept 8 characters.
    EXPECT_NE(m.read("BBS/ALL/RESTART1.Txt").find("\r\nPath: DB0ABC-15!!DB0ABC!...!DL1ABC\r\n"),
              std::string::npos);
    EXPECT_EQ(m.files(),
              (std::vector<std::string>{"BBS/19961221.htm", "BBS/ALL/INDEX.HTM", "BBS/ALL/RESTART1.Txt",
                                        "BBS/BID.MON", "BBS/MAIL_IDX.HTM"}));
}

// A state file lost, empty or not to be believed: no range is known, but
// the data file keeps what it holds; the chunks overwrite it as they come
// again, and the file is stored once every range has come again.
TEST_F(Reassembly, WithoutAStateToBelieveTheDataStayAndTheFileCompletesWhenReceivedAgain) {
    const pacsat::Bulletin b = bulletin(FileA, "HOSTILE");
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, FileA, 200);
    const std::string base = "BBS/" + hex8(FileA);
    const std::string kept(file.begin(), file.begin() + 400);
    const int32_t lastAt = static_cast<int32_t>(200 * (frames.size() - 1));
    const int32_t size = static_cast<int32_t>(file.size());
    // A data file of the first 400 bytes and a state that claims more.
    const std::vector<std::pair<int32_t, int32_t>> whole = {{0, size - 1}};
    struct Case {
        const char* what;
        bool lost;
        Bytes state;
    };
    Bytes cut = pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, {{0, 399}}, 1);
    cut.pop_back();
    Bytes longer = pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, {{0, 399}}, 1);
    longer.push_back(0);
    const Case cases[] = {
        {"a lost state file", true, {}},
        {"an empty state file", false, {}},
        {"rangeCount above 30", false, pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, {{0, 399}}, 31)},
        {"a cut record", false, cut},
        {"a record with more behind it", false, longer},
        {"ranges out of order", false,
         pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, {{200, 399}, {0, 99}}, 2)},
        {"touching ranges", false,
         pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, {{0, 99}, {100, 399}}, 2)},
        {"a range that ends before it starts", false,
         pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, {{399, 0}}, 1)},
        {"a range beyond the data file", false,
         pacsat::stateRecord(0, 200, FileA, 0, "DB0ABC", base, whole, 1)},
    };
    for (const Case& c : cases) {
        MailStore store;
        ::mkdir(store.temp.file("BBS").c_str(), 0755);
        store.temp.write(base + ".$DT", kept);
        if (!c.lost) store.temp.write(base + ".$WR", std::string(c.state.begin(), c.state.end()));
        // The last chunk alone completes nothing, and cuts nothing short.
        store.receive(frames.back());
        EXPECT_TRUE(store.mails("ALL").empty()) << c.what;
        ASSERT_EQ(store.st->slots[0].rangeCount, 1) << c.what;
        EXPECT_EQ(store.st->slots[0].ranges[0].start, lastAt) << c.what;
        const std::string data = store.read(base + ".$DT");
        ASSERT_EQ(data.size(), file.size()) << c.what;
        EXPECT_EQ(data.substr(0, 400), kept) << c.what;
        EXPECT_EQ(data.substr(400, static_cast<std::size_t>(lastAt) - 400),
                  std::string(static_cast<std::size_t>(lastAt) - 400, '\0'))
            << c.what;
        EXPECT_EQ(data.substr(static_cast<std::size_t>(lastAt)),
                  std::string(file.begin() + lastAt, file.end()))
            << c.what;

        // Given up, the slot leaves the one range it knows in place of the state.
        store.shutDown();
        const Bytes now =
            pacsat::stateRecord(lastAt, size - lastAt, FileA, 1, "DB0ABC-1", base, {{lastAt, size - 1}}, 1);
        EXPECT_EQ(store.read(base + ".$WR"), std::string(now.begin(), now.end())) << c.what;
        EXPECT_EQ(store.read(base + ".$DT"), data) << c.what;

        // Every frame but the last once more, and it is stored as sent.
        store.restart();
        for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
            EXPECT_TRUE(store.mails("ALL").empty()) << c.what << " " << k;
            store.receive(frames[k]);
        }
        ASSERT_EQ(store.mails("ALL"), std::vector<std::string>{"BBS/ALL/HOSTILE1.Txt"}) << c.what;
        EXPECT_EQ(store.bodyOf("BBS/ALL/HOSTILE1.Txt"), b.body) << c.what;
        EXPECT_FALSE(store.exists(base + ".$DT")) << c.what;
        EXPECT_FALSE(store.exists(base + ".$WR")) << c.what;
    }
}

// No file handle left: a slot given up writes its state all the same (its
// own data file is closed first), a state that cannot be read for want of
// a handle is read once one is free rather than taken as lost, and a slot
// that never read it leaves it as it is.
TEST_F(Reassembly, NoFileHandleLeftLosesNoStateAndNoData) {
    const pacsat::Bulletin b = bulletin(FileA, "HANDLES");
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, FileA, 200);
    const std::string base = "BBS/" + hex8(FileA);
    const std::string received(file.begin(), file.begin() + 400);
    m.receive(frames[0]);
    m.receive(frames[1]);
    ASSERT_GE(m.st->slots[0].dataFd, 0);  // the data file is held open
    {
        SpareFileHandles none(0);
        m.shutDown();
    }
    const Bytes state = pacsat::stateRecord(200, 200, FileA, 0, "DB0ABC-1", base, {{0, 399}}, 1);
    const std::string stateBytes(state.begin(), state.end());
    EXPECT_EQ(m.read(base + ".$WR"), stateBytes);
    EXPECT_FALSE(m.exists(base + ".$WT"));

    // A run with no handle: the frame is dropped, nothing is touched.
    m.restart();
    {
        SpareFileHandles none(0);
        m.receive(frames[2]);
        m.shutDown();
    }
    EXPECT_EQ(m.st->broadcastFrameCount, 1);
    EXPECT_EQ(m.read(base + ".$DT"), received);
    EXPECT_EQ(m.read(base + ".$WR"), stateBytes);
    EXPECT_FALSE(m.exists(base + ".$WT"));

    // One handle serves the state file and then the data file.
    m.restart();
    {
        SpareFileHandles one(1);
        m.receive(frames[2]);
    }
    ASSERT_EQ(m.st->slots[0].rangeCount, 1);
    EXPECT_EQ(m.st->slots[0].ranges[0].end, 599);
    EXPECT_EQ(m.read(base + ".$DT"), std::string(file.begin(), file.begin() + 600));
    // The rest completes it; the first two chunks are not needed again.
    for (std::size_t k = 3; k < frames.size(); ++k) m.receive(frames[k]);
    ASSERT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/HANDLES1.Txt"});
    EXPECT_EQ(m.bodyOf("BBS/ALL/HANDLES1.Txt"), b.body);
}

// A data file kept from a run that ended before it gave the slot up: the
// later chunks are there, the first 600 bytes are a hole of zeros, and the
// state file is missing. The header is read from received bytes only.
TEST_F(Reassembly, TheHeaderIsNeverReadFromAHole) {
    const pacsat::Bulletin b = bulletin(FileA, "HOLE");
    const Bytes file = pacsat::bulletinFile(b);
    const std::string base = "BBS/" + hex8(FileA);
    ::mkdir(m.temp.file("BBS").c_str(), 0755);
    std::string kept(file.begin(), file.end());
    std::fill(kept.begin(), kept.begin() + 600, '\0');
    m.temp.write(base + ".$DT", kept);

    // Magic and file number only: read on into the hole, the zeros after
    // them would end the header there, with a file size of 0.
    m.receive(pacsat::frame(FileA, 0, Bytes(file.begin(), file.begin() + 9)));
    EXPECT_EQ(m.st->broadcastMailCount, 0);
    EXPECT_EQ(m.files(), std::vector<std::string>{base + ".$DT"});
    EXPECT_EQ(m.st->slots[0].fileNumber, static_cast<int32_t>(FileA));

    for (std::size_t at = 9; at < file.size(); at += 200) {
        const std::size_t end = std::min(file.size(), at + 200);
        m.receive(pacsat::frame(FileA, static_cast<uint32_t>(at),
                                Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    EXPECT_EQ(m.st->broadcastMailCount, 1);
    ASSERT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/HOLE1.Txt"});
    EXPECT_EQ(m.bodyOf("BBS/ALL/HOLE1.Txt"), b.body);
    EXPECT_NE(m.read("BBS/ALL/HOLE1.Txt").find("\r\nX-BBS-BID: HOLE\r\n"), std::string::npos);
}

TEST_F(Reassembly, ARestoredStateKeepsItsOwnFileNumberAndPath) {
    const pacsat::Bulletin b = bulletin(FileA, "OWNPATH");
    const Bytes file = pacsat::bulletinFile(b);
    const std::vector<Bytes> frames = pacsat::chunks(file, FileA, 200);
    const std::string base = "BBS/" + hex8(FileA);
    ::mkdir(m.temp.file("BBS").c_str(), 0755);
    m.temp.write(base + ".$DT", std::string(file.begin(), file.begin() + 400));
    const Bytes state = pacsat::stateRecord(200, 200, 0x999, 0, "DB0ABC", "../../elsewhere", {{0, 399}}, 1);
    m.temp.write(base + ".$WR", std::string(state.begin(), state.end()));
    for (std::size_t k = 2; k < frames.size(); ++k) m.receive(frames[k]);
    ASSERT_EQ(m.mails("ALL").size(), 1u);
    EXPECT_EQ(m.bodyOf(m.mails("ALL")[0]), b.body);
    for (const std::string& f : m.files()) EXPECT_EQ(f.rfind("BBS/", 0), 0u) << f;
}

TEST_F(Reassembly, BCRxIsSwitchedOffWhenBBSCannotBeMade) {
    // A data directory that has been removed: nothing can be made in it.
    const std::string gone = m.temp.file("gone");
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    DataDir dir;
    ASSERT_TRUE(dir.openPath(gone));
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    MailEnv env{dir, m.screen, m.settings, m.status, m.now, "Vesk/Dos/KISS", "9.11.96 960726"};
    FrameInfo info;
    const Bytes f = framesOf(bulletin(FileA, "X"))[0];
    ASSERT_TRUE(m.settings.BCRx);
    receiveBroadcastFrame(*m.st, env, info, ByteReader(f.data(), f.size()));
    EXPECT_FALSE(m.settings.BCRx);
    EXPECT_EQ(m.st->slots[0].fileNumber, 0);
    EXPECT_EQ(m.st->broadcastFrameCount, 1);
}

TEST_F(Reassembly, RandomChunksOfSeveralFilesKeepTheRangesTrueAndEveryFileCompletes) {
    std::mt19937 rng(2024);
    std::vector<pacsat::Bulletin> bulletins;
    std::vector<Bytes> files;
    for (uint32_t i = 0; i < 5; ++i) {
        bulletins.push_back(bulletin(0x300 + i, "RND" + std::to_string(i), 2000 + 500 * i));
        files.push_back(pacsat::bulletinFile(bulletins.back()));
    }
    auto checkSlots = [&](int step) {
        for (const BroadcastSlot& s : m.st->slots) {
            if (s.fileNumber == 0) continue;
            ASSERT_LE(s.rangeCount, MaxRanges) << step;
            const std::string data = m.read("BBS/" + hex8(static_cast<uint32_t>(s.fileNumber)) + ".$DT");
            const Bytes& file = files[static_cast<std::size_t>(s.fileNumber - 0x300)];
            for (std::size_t i = 0; i < s.rangeCount; ++i) {
                const ReceivedRange r = s.ranges[i];
                ASSERT_LE(r.start, r.end) << step;
                if (i > 0) {
                    ASSERT_GT(r.start, s.ranges[i - 1].end + 1) << step;
                }
                ASSERT_LT(static_cast<std::size_t>(r.end), data.size()) << step;
                // What the ranges claim is what was sent.
                for (int32_t k = r.start; k <= r.end && static_cast<std::size_t>(k) < file.size(); ++k)
                    ASSERT_EQ(static_cast<uint8_t>(data[static_cast<std::size_t>(k)]),
                              file[static_cast<std::size_t>(k)])
                        << step << " at " << k;
            }
        }
    };
    for (int step = 0; step < 400; ++step) {
        const std::size_t f = rng() % files.size();
        const Bytes& file = files[f];
        const std::size_t at = rng() % file.size();
        const std::size_t n = 1 + rng() % 300;
        const std::size_t end = std::min(file.size(), at + n);
        m.receive(pacsat::frame(0x300 + static_cast<uint32_t>(f), static_cast<uint32_t>(at),
                                Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(end)),
                                rng() % 4 == 0));
        checkSlots(step);
        if (step % 97 == 96) {  // a restart now and then
            m.shutDown();
            m.restart();
        }
    }
    for (const pacsat::Bulletin& b : bulletins) m.receiveAll(framesOf(b));
    for (std::size_t i = 0; i < bulletins.size(); ++i) {
        const std::string name = "BBS/ALL/RND" + std::to_string(i) + "1.Txt";
        ASSERT_TRUE(m.exists(name)) << name;
        EXPECT_EQ(m.bodyOf(name), bulletins[i].body) << name;
    }
    EXPECT_EQ(m.mails("ALL").size(), bulletins.size());
}

TEST_F(Reassembly, AFileHeardAgainAfterItWasStoredIsADuplicate) {
    const std::vector<Bytes> frames = framesOf(bulletin(FileA, "TWICE"));
    m.receiveAll(frames);
    m.receiveAll(frames);
    EXPECT_EQ(m.mails("ALL"), std::vector<std::string>{"BBS/ALL/TWICE1.Txt"});
    EXPECT_EQ(m.st->broadcastMailCount, 1);
    EXPECT_FALSE(m.exists("BBS/" + hex8(FileA) + ".$DT"));
    EXPECT_EQ(m.st->slots[0].fileNumber, 0);
}

// The data files kept open give way when another part of the program has
// no file handle left: the slots stay, and each opens its file again at its
// next chunk.
TEST_F(Reassembly, DataFilesReleasedMidwayAreOpenedAgainAtTheNextChunk) {
    const pacsat::Bulletin files[2] = {bulletin(0x101, "KEEP1"), bulletin(0x102, "KEEP2")};
    const std::vector<Bytes> frames[2] = {framesOf(files[0]), framesOf(files[1])};
    const std::size_t half = frames[0].size() / 2;
    for (std::size_t k = 0; k < half; ++k)
        for (const auto& f : frames) m.receive(f[k]);
    releaseDataFiles(*m.st);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.st->slots[static_cast<std::size_t>(i)].dataFd, -1);
        EXPECT_EQ(m.st->slots[static_cast<std::size_t>(i)].fileNumber, static_cast<int32_t>(0x101 + i));
    }
    for (std::size_t k = half; k < frames[0].size(); ++k)
        for (const auto& f : frames) m.receive(f[k]);
    EXPECT_EQ(m.bodyOf("BBS/ALL/KEEP11.Txt"), files[0].body);
    EXPECT_EQ(m.bodyOf("BBS/ALL/KEEP21.Txt"), files[1].body);
}

}  // namespace
